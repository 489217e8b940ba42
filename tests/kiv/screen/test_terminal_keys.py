"""The real binary in pseudo-terminals of several sizes and types: the
page fills the terminal, and the cursor keys those terminals send move
the selection."""

import unittest

from kivpty import KivSession, Sandbox

DESC = """
group comp.lang.c y The C language
article one | ann
group misc.test y Testing
article two | bob
group news.answers y Answers
article three | cy
"""

DOWN = {"xterm": [b"\x1b[B", b"\x1bOB"], "vt100": [b"\x1b[B", b"\x1bOB"]}


class TerminalKeys(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        # A first start made the private directory: no introduction page.
        s = KivSession(["-q"], sandbox=self.box)
        s.wait_for("Welcome to kiv")
        s.send(" ")
        s.wait_for("Group Selection (3)")
        s.send("Q")
        s.wait_exit()
        s.close()

    def tearDown(self):
        self.box.cleanup()

    def test_geometry_and_cursor_keys(self):
        for term in ("xterm", "vt100"):
            for rows, cols in ((24, 80), (30, 120), (12, 40)):
                for down in DOWN[term]:
                    with self.subTest(term=term, size=(rows, cols), key=down):
                        s = KivSession(["-q"], sandbox=self.box, term=term, rows=rows, cols=cols)
                        try:
                            s.wait_for("Group Selection (3)")
                            screen = s.screen_text()
                            self.assertEqual(len(screen), rows)
                            title = screen[0].rstrip()
                            start = title.index("Group Selection (3)")
                            # Centred on the width the terminal reports.
                            self.assertLessEqual(abs(start - (cols - len("Group Selection (3)")) // 2), 1,
                                                 title)
                            self.assertTrue(title.endswith("h=help"), title)
                            s.send(down)
                            s.send("\r")
                            s.wait_for("misc.test (")
                            s.send("q")
                            s.wait_for("Group Selection (3)")
                            s.send("Q")
                            self.assertEqual(s.wait_exit(), 0)
                        finally:
                            s.close()


if __name__ == "__main__":
    unittest.main()
