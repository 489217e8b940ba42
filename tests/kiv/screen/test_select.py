"""The group selection page of the real program, on a generated spool and
on a news server: the listed groups with their unread counts, and the
newsrc after subscribing, unsubscribing, moving and catching up."""

import unittest

from kivpty import KivSession, Sandbox
from kivsteps import newsrc_of, prepare_home
import innserver

DESC = """
author alice Alice Marsh <alice@example.org>
group comp.lang.c y The C language
thread Pointers | alice bob carol
article Arrays | dave
group misc.test y Testing
article One | alice
article Two | bob
group alt.quiet y Nothing much
article Hush | carol
"""


class LocalSpool(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)

    def session(self, rows=24, cols=80, args=()):
        s = KivSession(list(args), sandbox=self.box, rows=rows, cols=cols)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        return s

    def test_groups_in_newsrc_order_with_unread_counts(self):
        prepare_home(self.box, "misc.test: 1\ncomp.lang.c:\nalt.quiet! \n")
        for rows, cols in ((24, 80), (12, 40), (60, 200)):
            with self.subTest(size=(rows, cols)):
                s = self.session(rows, cols)
                s.wait_for("*** End of Groups ***")
                screen = s.screen_text()
                self.assertIn("Group Selection (2)", screen[0])
                self.assertTrue(screen[2].startswith("       1     1  misc.test"), screen[2])
                self.assertTrue(screen[3].startswith("       2     4  comp.lang.c"), screen[3])
                self.assertEqual(screen[4].strip(), "")
                for row in screen[2:4]:
                    self.assertEqual(row[cols - 1], " ")   # nothing in the last column
                self.assertEqual(len(s.screen_text()[rows - 1].strip()) > 0, True)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_newsrc_changes(self):
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\nalt.quiet:\n")
        s = self.session()
        s.send("c")
        s.wait_for("Mark group comp.lang.c as read? (y/n): ")
        s.send("y")
        s.send("u")
        s.wait_for("Unsubscribed from misc.test")
        s.send("m1")
        s.wait_for("Position alt.quiet in group list (1,2,..,$) [3]> 1")
        s.send("\r")
        s.wait_for("*** End of Groups ***")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(newsrc_of(self.box), "alt.quiet:\ncomp.lang.c: 1-4\nmisc.test!\n")

    def test_no_groups(self):
        prepare_home(self.box, "comp.lang.c!\n")
        s = self.session()
        s.wait_for("*** No Groups ***")
        self.assertIn("Group Selection (0)", s.screen_text()[0])
        s.send("\r")
        s.wait_for("*** No Groups ***")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


LONG_NAME = "comp.sources.unix.archives.with.a.name.long.enough.to.fill.a.whole.screen.x"

LISTS = """
group misc.test y Testing
article One | alice
group comp.lang.c y The C language
thread Pointers | alice bob carol
article Arrays | dave
group comp.unix.programmer y Unix programming
article Fork | bob
group %s y Sources for Unix systems
article shar | eve
""" % LONG_NAME


class ListState(unittest.TestCase):
    """Commands that change which groups the page lists: the rows must show
    the state in effect, and the newsrc must hold it."""

    def setUp(self):
        self.box = Sandbox(LISTS)
        self.addCleanup(self.box.cleanup)

    def session(self, newsrc, rows=24, cols=80):
        prepare_home(self.box, newsrc)
        s = KivSession([], sandbox=self.box, rows=rows, cols=cols)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***")
        return s

    def rows(self, s, name):
        return [row for row in s.screen_text()[2:-5] if name in row]

    def test_yank_delete_and_undelete(self):
        unsubscribed = "misc.test:\ncomp.lang.c!\ncomp.unix.programmer!\n%s!\n" % LONG_NAME
        yank, back = ("y", "Added 3 groups"), ("y", "Group Selection (1)")
        delete = [("\x0b", "from .newsrc? (y/n)"), ("y", "deleted")]
        # (steps of key and text to wait for, rows the page must show,
        # names it must not show, the newsrc after)
        cases = [
            ([yank], ["       1     1  misc.test", "  u    2     4  comp.lang.c ",
                      "  u    3     1  comp.unix.programmer "], [], unsubscribed),
            ([yank, back], ["       1     1  misc.test"], ["comp.lang.c"], unsubscribed),
            # A deleted row leaves the page at once.
            ([yank, ("j", "")] + delete, ["  u    2     1  comp.unix.programmer "],
             ["comp.lang.c"], "misc.test:\ncomp.unix.programmer!\n%s!\n" % LONG_NAME),
            (delete + [("Z", "Group undeleted")], ["       1     1  misc.test"], [],
             unsubscribed),
        ]
        for steps, rows, absent, newsrc in cases:
            with self.subTest(steps=steps):
                s = self.session(unsubscribed)
                for key, text in steps:
                    s.send(key)
                    if text:
                        s.wait_for(text)
                screen = s.screen_text()[2:-5]
                for expected in rows:
                    self.assertTrue(any(r.startswith(expected) for r in screen), (expected, screen))
                for name in absent:
                    self.assertEqual(self.rows(s, name), [], screen)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)
                self.assertEqual(newsrc_of(self.box), newsrc)

    def test_undelete_of_a_group_yanked_in_puts_its_line_back(self):
        s = self.session("misc.test: 1\ncomp.lang.c:\n")
        s.send("\x0b")
        s.wait_for("Delete misc.test from .newsrc? (y/n): ")
        s.send("y")
        s.wait_for("Group misc.test deleted")
        s.send("y")
        s.wait_for("Added 3 groups")
        row = self.rows(s, "misc.test")[0]
        self.assertTrue(row.startswith("  u "), row)     # not in the newsrc: not subscribed
        s.send("Z")
        s.wait_for("Group undeleted")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(sorted(newsrc_of(self.box).splitlines()), ["comp.lang.c:", "misc.test: 1"])

    def test_long_name_is_cut_and_descriptions_keep_their_room(self):
        for rows, cols in ((24, 80), (12, 40)):
            with self.subTest(cols=cols):
                s = self.session("misc.test:\n%s:\ncomp.unix.programmer:\n" % LONG_NAME,
                                 rows, cols)
                screen = s.screen_text()
                width = (cols - 19) * 2 // 3
                self.assertIn(LONG_NAME[:width] + "  ", screen[3])
                self.assertNotIn(LONG_NAME[:width + 1], screen[3])
                description = screen[2][16 + width + 2:].rstrip()
                self.assertEqual(description, "Testing")
                self.assertTrue(all(len(r.rstrip()) < cols for r in screen[2:5]), screen)
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_damaged_ranges_keep_the_count_within_the_group(self):
        s = self.session("misc.test: 1-2,-99999999999\ncomp.lang.c: 1,99999999999\n")
        screen = s.screen_text()
        self.assertTrue(screen[2].startswith("       1     1  misc.test"), screen[2])
        self.assertTrue(screen[3].startswith("       2     4  comp.lang.c"), screen[3])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_shell_output_is_seen_before_the_key(self):
        s = self.session("misc.test:\n")
        s.send("!")
        s.wait_for("Enter shell command")
        s.send("echo shell-said-$((6*7))\r")
        s.wait_for("-- Press any key to continue --")
        raw = bytes(s.raw)
        leave, said = raw.rfind(b"\x1b[?1049l"), raw.find(b"shell-said-42")
        prompt = raw.find(b"-- Press any key to continue --")
        self.assertTrue(0 <= leave < said < prompt, raw[-400:])
        self.assertNotIn(b"\x1b[?1049h", raw[said:])   # the screen is not taken back yet
        s.send(" ")
        s.wait_for("*** End of Groups ***")
        self.assertIn(b"\x1b[?1049h", bytes(s.raw)[prompt:])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_groups_and_catch_up_over_nntp(self):
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        self.server.feed([
            b"From: alice@example.org\nNewsgroups: misc.test\nSubject: one\n"
            b"Date: Tue, 01 Dec 2026 08:00:00 GMT\nMessage-ID: <sel1@example.org>\n"
            b"Path: test\n\nbody\n",
            b"From: bob@example.org\nNewsgroups: misc.test\nSubject: two\n"
            b"Date: Tue, 01 Dec 2026 09:00:00 GMT\nMessage-ID: <sel2@example.org>\n"
            b"Path: test\n\nbody\n",
        ])
        prepare_home(box, "misc.test:\ncomp.lang.c:\n")
        env = box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}")
        s = KivSession(["-r"], env=env, sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=15)
        screen = s.screen_text()
        self.assertIn("Group Selection (127.0.0.1", screen[0])
        self.assertTrue(screen[2].startswith("       1     2  misc.test"), screen[2])
        self.assertIn("comp.lang.c", screen[3])
        s.send("c")
        s.wait_for("Mark group misc.test as read? (y/n): ")
        s.send("y")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(newsrc_of(box).splitlines()[0], "misc.test: 1-2")


if __name__ == "__main__":
    unittest.main()
