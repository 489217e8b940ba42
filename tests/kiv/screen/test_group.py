"""The group index page of the real program, on a generated spool and on a
news server: the rows of a group, marking a thread read, and the newsrc
line written when the user goes back to the selection page."""

import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import article_file, leave_levels, newsrc_of, prepare_home, spool_articles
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


READING = r"""
author jan Just A Name
author doe "Doe, John \"JD\"" <jd@example.org>
group misc.test y Testing
thread Gone root | alice bob
article Read already | jan
article Still new | doe
"""


class ReadingCommands(unittest.TestCase):
    """Opening threads from the index: by number, an article that is gone,
    X with nothing selected, and the names shown for odd From lines."""

    def setUp(self):
        self.box = Sandbox(READING)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "misc.test: 3\n")
        s = KivSession([], sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***")
        s.send("\r")
        s.wait_for("*** End of Articles ***")
        s.send("r")              # read threads shown too
        s.wait_for("(3T 4A 0K 0H)")
        self.s = s

    def leave(self):
        self.s.send("q")
        self.s.wait_for("*** End of Groups ***")
        self.s.send("q")
        self.assertEqual(self.s.wait_exit(), 0)
        return newsrc_of(self.box)

    def test_authors_and_threads_by_number(self):
        s = self.s
        screen = s.screen_text()
        self.assertIn("Just A Name", screen[3])
        self.assertIn('Doe, John "JD"', screen[4])
        # (number typed, the article the pager must show)
        for number, subject in (("2", "Read already"), ("3", "Still new"), ("1", "Gone root")):
            with self.subTest(number=number):
                s.send(number)
                s.wait_for("Read article> " + number)
                s.send("\r")
                s.wait_for("Thread    %s of    3" % number)
                self.assertIn(subject, s.screen_text()[1])
                s.send("q")
                s.wait_for("*** End of Articles ***")
        self.assertEqual(self.leave(), "misc.test: 1,3-4\n")

    def test_unavailable_article_says_so_once(self):
        s = self.s
        os.remove(article_file(self.box, "misc.test", 1))
        os.symlink("/nonexistent/article", article_file(self.box, "misc.test", 1))
        for _ in range(3):
            s.send("\r")
            s.wait_for("Article 1 unavailable")
            s.send("\x0c")   # a redraw clears the message line
            s.wait_for("*** End of Articles ***")
        # The article that is gone counts as read, its reply stays unread.
        self.assertEqual(self.leave(), "misc.test: 1,3\n")

    def test_x_with_nothing_selected_asks_first(self):
        s = self.s
        s.send("X")
        s.wait_for("Mark all unselected articles as read? (y/n): ")
        s.send("n")
        s.send("q")
        s.wait_for("*** End of Groups ***")
        self.assertEqual(newsrc_of(self.box), "misc.test: 3\n")
        s.send("\r")
        s.wait_for("*** End of Articles ***")
        s.send("X")
        s.wait_for("Mark all unselected articles as read? (y/n): ")
        s.send("y")
        s.wait_for("*** End of Articles ***")
        self.assertFalse(any("+" in row[:12] for row in s.screen_text()[2:5]), s.screen_text())
        self.assertEqual(self.leave(), "misc.test: 1-4\n")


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
