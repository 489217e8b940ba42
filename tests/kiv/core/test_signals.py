"""Signals through the real program in a pseudo-terminal: a fatal signal
gives the terminal back (normal modes, full-screen mode left) and ends with
status 1 and its message; Ctrl-Z stops the program and a continue redraws
the page shown; a window change redraws the selection page at the new size,
and a change signal without a new size redraws nothing."""

import os
import re
import signal
import time
import unittest

import pexpect

from kivpty import KIV, KivSession, Sandbox
from kivsteps import prepare_home

DESC = """
author alice Alice Marsh <alice@example.org>
group comp.lang.c y The C language
body 30
thread Pointer arithmetic | alice bob
group misc.test y Testing
article One | carol
group alt.many y Many threads
article Subject 01 | carol
article Subject 02 | carol
article Subject 03 | carol
article Subject 04 | carol
article Subject 05 | carol
article Subject 06 | carol
article Subject 07 | carol
article Subject 08 | carol
article Subject 09 | carol
article Subject 10 | carol
article Subject 11 | carol
article Subject 12 | carol
"""


def kiv_pid(shell_pid):
    """The program started by the wrapping shell."""
    end = time.time() + 5
    while time.time() < end:
        try:
            with open(f"/proc/{shell_pid}/task/{shell_pid}/children") as f:
                children = f.read().split()
        except OSError:
            children = []
        if children:
            return int(children[0])
        time.sleep(0.05)
    raise AssertionError("the program did not start")


def clear_screen(s):
    """Forgets what the terminal emulator shows, so that a redraw is seen."""
    s.screen_text()
    s.stream.feed(b"\x1b[2J\x1b[H")


class Signals(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\nalt.many:\n")

    def session(self, rows=24, cols=80, **kw):
        s = KivSession(sandbox=self.box, rows=rows, cols=cols, **kw)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        return s

    def open_article(self, s):
        s.send("\r")
        s.wait_for("comp.lang.c (")
        s.send("\r")
        s.wait_for("Lines 30")

    def test_fatal_signal_restores_the_terminal(self):
        # The program runs under a shell that reports the terminal's modes
        # and the program's status once it has ended.
        script = f'"{KIV}"; st=$?; stty -a; echo "EXIT=$st"'
        cases = (
            ("selection page", False, signal.SIGTERM, ""),
            ("pager", True, signal.SIGHUP, "SIGHUP "),
        )
        for level, in_pager, sig, label in cases:
            with self.subTest(level=level):
                s = KivSession(["-c", script], sandbox=self.box, program="/bin/sh")
                self.addCleanup(s.close)
                s.wait_for("Group Selection")
                if in_pager:
                    self.open_article(s)
                s.screen_text()
                os.kill(kiv_pid(s.child.pid), sig)
                s.child.expect(r"EXIT=(\d+)")
                out = s.child.before.decode("latin-1")
                self.assertEqual(s.child.match.group(1), b"1")
                self.assertIn(f"\nkiv: signal handler caught signal {label}({int(sig)}).", out.replace("\r", ""))
                self.assertIn("\x1b[?1049l", out)   # full-screen mode left
                modes = out[out.index("speed"):]
                for mode in ("icanon", "echo"):
                    self.assertRegex(modes, rf"(?<![-\w]){mode}\b")
                    self.assertNotRegex(modes, rf"-{mode}\b")
                s.child.expect(pexpect.EOF)

    def test_interrupt_changes_nothing(self):
        s = self.session()
        s.send("\x03")
        time.sleep(0.3)
        self.assertTrue(s.child.isalive())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_suspend_and_continue_redraw(self):
        for level in ("selection page", "pager"):
            with self.subTest(level=level):
                s = self.session()
                if level == "pager":
                    self.open_article(s)
                    s.send(" ")
                    s.wait_for("(page 2):  Pointer arithmetic")
                before = s.screen_text()
                s.send("\x1a")
                s.wait_for("Stopped. Type 'fg' to restart KIV")
                clear_screen(s)
                os.kill(s.child.pid, signal.SIGCONT)
                s.wait_for("(page 2):  Pointer arithmetic" if level == "pager"
                           else "*** End of Groups ***")
                time.sleep(0.2)
                self.assertEqual(s.screen_text(), before)
                s.send("Q")
                self.assertEqual(s.wait_exit(), 0)

    def assert_title_fits(self, row, cols):
        """The title centred in cols columns, the help hint at the right edge."""
        title = re.search(r"Group Selection \(\d+\)", row).group(0)
        self.assertEqual(row.index(title), (cols - len(title)) // 2, row)
        self.assertEqual(row.rstrip(), row[:cols].rstrip())
        self.assertTrue(row.rstrip().endswith("h=help") and len(row.rstrip()) == cols, row)

    def test_window_change_redraws_the_selection_page(self):
        s = self.session()
        s.wait_for("*** End of Groups ***")
        self.assert_title_fits(s.screen_text()[0], 80)

        clear_screen(s)
        os.kill(s.child.pid, signal.SIGWINCH)   # the same size: nothing to redraw
        time.sleep(0.4)
        self.assertEqual("".join(s.screen_text()).strip(), "")

        s.screen.resize(40, 120)
        s.child.setwinsize(40, 120)
        s.wait_for("*** End of Groups ***")
        time.sleep(0.2)
        rows = s.screen_text()
        self.assert_title_fits(rows[0], 120)
        self.assertTrue(rows[2].lstrip().startswith("1"), rows[2])
        self.assertIn("comp.lang.c", rows[2])
        self.assertNotEqual(rows[39].strip(), "")   # the message line is the new last row
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_shrinking_the_index_page_shows_fewer_threads(self):
        s = self.session()
        s.send("3\r")
        s.wait_for("alt.many (")
        s.wait_for("Subject 12")
        clear_screen(s)
        s.screen.resize(12, 80)
        s.child.setwinsize(12, 80)
        s.wait_for("Subject 01")
        time.sleep(0.2)
        rows = s.screen_text()
        self.assertIn("alt.many (", rows[0])
        shown = [n for n in range(1, 13) if any(f"Subject {n:02d}" in r for r in rows)]
        # Four list rows are left between the title and the beginner's menu.
        self.assertEqual(shown, [1, 2, 3, 4])
        s.send("Q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
