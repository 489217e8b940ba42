"""The group index page of the real program, on a generated spool and on a
news server: the rows of a group, marking a thread read, and the newsrc
line written when the user goes back to the selection page."""

import unittest

from kivpty import KivSession, Sandbox
from kivsteps import leave_levels, newsrc_of, prepare_home, spool_articles
import innserver

# Single-article threads in date order: the page looks the same whether the
# group is shown threaded or not, sorted by number or by date.
DESC = """
author alice Alice Marsh <alice@example.org>
author bob Bob Stone <bob@example.org>
group comp.lang.c y The C language
article Pointer arithmetic | alice
article Arrays and pointers | bob
article Linkage | alice
group misc.test y Testing
article One | bob
"""


class IndexChecks:
    """Checks shared by the spool and the server cases; self.start() gives a
    session on the selection page."""

    def check_rows_and_read_state(self, s, box):
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        screen = s.screen_text()
        self.assertIn("comp.lang.c (", screen[0])
        self.assertTrue(screen[2].startswith("     1  +    Pointer arithmetic"), screen[2])
        self.assertTrue(screen[3].startswith("     2  +    Arrays and pointers"), screen[3])
        self.assertTrue(screen[4].startswith("     3  +    Linkage"), screen[4])
        self.assertEqual(screen[5].strip(), "")
        s.send("K")          # the first thread read, the cursor on the next
        s.send("q")
        s.wait_for("Group Selection")
        s.wait_for("*** End of Groups ***")
        self.assertTrue(s.screen_text()[2].startswith("       1     2  comp.lang.c"),
                        s.screen_text()[2])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(newsrc_of(box).splitlines()[0], "comp.lang.c: 1")


class LocalSpool(unittest.TestCase, IndexChecks):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)

    def session(self, rows=24, cols=80):
        s = KivSession([], sandbox=self.box, rows=rows, cols=cols)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        return s

    def test_rows_and_read_state(self):
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")
        self.check_rows_and_read_state(self.session(), self.box)

    def test_screen_sizes(self):
        prepare_home(self.box, "comp.lang.c:\n")
        for rows, cols in ((12, 40), (60, 200)):
            with self.subTest(size=(rows, cols)):
                s = self.session(rows, cols)
                s.send("\r")
                s.wait_for("*** End of Articles ***")
                screen = s.screen_text()
                self.assertTrue(screen[2].startswith("     1  +    Pointer"), screen[2])
                for row in screen[2:5]:
                    self.assertEqual(row[cols - 1], " ")
                self.assertEqual(screen[5].strip(), "")
                s.send("Q")
                self.assertEqual(s.wait_exit(), 0)

    def test_group_without_articles(self):
        box = Sandbox("group comp.gone y Gone\narticle Old | alice\narticle Older | bob\nexpire 2\n")
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.gone:\n")
        s = KivSession([], sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        s.send("\r")
        s.wait_for("*** No Articles ***")
        leave_levels(self, s, "Group Selection")


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase, IndexChecks):
    @classmethod
    def setUpClass(cls):
        cls.spool = Sandbox(DESC)
        cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])
        cls.server.feed(spool_articles(cls.spool))

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.spool.cleanup()

    def test_rows_and_read_state_over_nntp(self):
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.lang.c:\nmisc.test:\n")
        env = box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}")
        s = KivSession(["-r"], env=env, sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=15)
        self.check_rows_and_read_state(s, box)


if __name__ == "__main__":
    unittest.main()
