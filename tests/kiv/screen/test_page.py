"""The article pager through the real program, on a generated spool and on
a real news server (INN): the header block, the percentage and the
more-prompt, rot-13, the reading order of Space and Tab through unread
articles into the next group, and the newsrc marks left afterwards."""

import re
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import article_file, leave_levels, newsrc_of, prepare_home, spool_articles
import innserver

DESC = """
author alice Alice Liddell <alice@example.org>
group comp.lang.c y The C language
body 30
thread Pointer arithmetic | alice bob carol
body 3
article Arrays | dave
group misc.test y Testing
article Other group | frank
"""

NEWSRC = "comp.lang.c:\nmisc.test:\n"
ROT13_BODY = "Uryyb, 123 jbeyq!\n"


def make_rot13_article(box):
    """Article 4 (Arrays) gets a rot-13 body."""
    path = article_file(box, "comp.lang.c", 4)
    with open(path, "rb") as f:
        head = f.read().split(b"\n\n", 1)[0]
    with open(path, "wb") as f:
        f.write(head + b"\n\n" + ROT13_BODY.encode())


class PagerChecks:
    """The checks, run against a local spool and against the server."""

    args = ()

    def session(self):
        raise NotImplementedError

    def settle(self, s):
        time.sleep(0.3)
        return s.screen_text()

    def open_group(self, s):
        s.wait_for("Group Selection (")
        s.send("\r")
        s.wait_for("comp.lang.c (")
        s.wait_for("*** End of Articles ***")

    def test_header_block_percentage_and_more_prompt(self):
        s = self.session()
        try:
            self.open_group(s)
            s.send("\r")
            s.wait_for("Lines 30")
            rows = s.screen_text()
            self.assertTrue(rows[0].startswith("Tue, 01 Dec 2026 08:00:00"), rows[0])
            self.assertEqual(rows[0].index("comp.lang.c"), (80 - 11) // 2)
            self.assertRegex(rows[0][60:], r"^Thread    1 of    \d ")
            self.assertEqual(rows[1].index("Pointer arithmetic"), (80 - 18) // 2 - 2)
            self.assertTrue(rows[2].startswith("alice@example.org  "), rows[2])
            self.assertEqual(rows[2].rstrip()[-13:], "Alice Liddell")
            self.assertEqual(rows[2].rstrip(), rows[2][:79].rstrip())
            more = re.search(r"--More--\((\d+)%\) \[(\d+)/(\d+)\]$", rows[23])
            self.assertIsNotNone(more, rows[23])
            position, size = int(more.group(2)), int(more.group(3))
            self.assertEqual(int(more.group(1)), position * 100 // size)
            self.assertEqual(len(rows[23].rstrip()), 80)
            s.send(" ")
            s.wait_for("(page 2):  Pointer arithmetic")
            rows = s.screen_text()
            self.assertTrue(rows[0].startswith("Thread 1 of "), rows[0])
            # Next when the group is shown threaded, Last when every article
            # is a thread of its own.
            self.assertRegex(rows[23], r"^ {60}-- (Next|Last) response -- $")
            s.send("Q")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            s.close()

    def test_space_and_tab_follow_the_reading_order_into_the_next_group(self):
        prepare_home(self.box, "comp.lang.c: 2\nmisc.test:\n")
        s = self.session()
        try:
            self.open_group(s)
            s.send("\t")                 # the first unread article, 1
            s.wait_for("Lines 30")
            s.send("\t")                 # 2 is read: on to 3
            s.wait_for("carol@example.org")
            s.send(" ")                  # page 2 of 3
            s.wait_for("(page 2)")
            s.send("\t")                 # 4, the last unread of the group
            s.wait_for("dave@example.org")
            s.send("\t")                 # nothing unread left: back to the index
            s.wait_for("*** End of Articles ***")
            s.send("\t")                 # the index moves on to misc.test
            s.wait_for("misc.test (")
            s.send("\t")
            s.wait_for("frank@example.org")
            leave_levels(self, s, "misc.test (", "Group Selection")
        finally:
            s.close()
        newsrc = newsrc_of(self.box)
        self.assertIn("comp.lang.c: 1-4\n", newsrc)
        self.assertIn("misc.test: 1\n", newsrc)

    def test_only_the_articles_shown_are_marked_read(self):
        s = self.session()
        try:
            self.open_group(s)
            s.send("\r")                 # article 1
            s.wait_for("Lines 30")
            s.send("n")                  # 2
            s.wait_for("bob@example.org")
            leave_levels(self, s, "*** End of Articles ***", "Group Selection")
        finally:
            s.close()
        newsrc = newsrc_of(self.box)
        self.assertIn("comp.lang.c: 1-2\n", newsrc)
        self.assertRegex(newsrc, r"(?m)^misc\.test: ?$")

    def test_rot13_toggles(self):
        s = self.session()
        try:
            self.open_group(s)
            s.send("$")
            time.sleep(0.2)
            s.send("\r")
            s.wait_for("dave@example.org")
            s.wait_for("Uryyb, 123 jbeyq!")
            s.send("%")
            s.wait_for("Hello, 123 world!")
            s.wait_for("Toggled rot13 encoding")
            s.send("%")
            s.wait_for("Uryyb, 123 jbeyq!")
            s.send("Q")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            s.close()


class LocalSpool(PagerChecks, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        make_rot13_article(self.box)
        prepare_home(self.box, NEWSRC)

    def tearDown(self):
        self.box.cleanup()

    def session(self):
        return KivSession(sandbox=self.box)

    def test_long_line_wraps_without_scrolling_the_screen(self):
        path = article_file(self.box, "comp.lang.c", 1)
        with open(path, "rb") as f:
            head = f.read().split(b"\n\n", 1)[0]
        with open(path, "wb") as f:
            f.write(head + b"\n\n" + b"x" * 5000 + b"\nafter\n")
        s = self.session()
        try:
            self.open_group(s)
            s.send("\r")
            s.wait_for("--More--")
            rows = s.screen_text()
            self.assertTrue(rows[0].startswith("Tue, 01 Dec 2026"), "\n".join(rows))
            # 1023 characters: 12 full rows and 63 on the 13th; the rest of
            # the line starts the next page.
            self.assertEqual(rows[4:16], ["x" * 80] * 12)
            self.assertEqual(rows[16].rstrip(), "x" * 63)
            self.assertEqual(rows[17].strip(), "")
            self.assertIn("--More--", rows[23])
            s.send(" ")
            s.wait_for("(page 2)")
            self.assertEqual(s.screen_text()[2], "x" * 80)
            s.send("Q")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            s.close()


HEADERS = """
group comp.arch.embedded y Embedded systems
thread Reading a byte-swapped register map from a big-endian field bus | alice bob carol
article Short | dave
"""


class HeaderFields(unittest.TestCase):
    """The header rows keep their fields apart on every width: date, group
    and thread number on the first, subject and response count on the
    second."""

    def test_fields_never_run_into_each_other(self):
        box = Sandbox(HEADERS)
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.arch.embedded:\n")
        for cols in (80, 60, 40):
            with self.subTest(cols=cols):
                s = KivSession(sandbox=box, rows=24, cols=cols)
                self.addCleanup(s.close)
                s.wait_for("*** End of Groups ***")
                s.send("\r")
                s.wait_for("*** End of Articles ***")
                s.send("\r")
                s.wait_for("Thread    1 of    2")
                rows = s.screen_text()
                right = cols - 20
                self.assertEqual(rows[0][right:].rstrip(), "Thread    1 of    2", rows[0])
                self.assertEqual(rows[0][right - 1], " ", rows[0])
                self.assertTrue(rows[0].startswith("Tue, 01 Dec 2026"), rows[0])
                self.assertEqual(rows[1][right:].rstrip(), "2 Responses", rows[1])
                self.assertEqual(rows[1][right - 1], " ", rows[1])
                self.assertIn("Readin", rows[1])
                s.send("Q")
                self.assertEqual(s.wait_exit(), 0)


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(PagerChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        source = Sandbox(DESC)
        make_rot13_article(source)
        cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])
        cls.server.feed(spool_articles(source))
        source.cleanup()
        cls.nntp = f"127.0.0.1:{cls.server.port}"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.box = Sandbox(None)
        prepare_home(self.box, NEWSRC)

    def tearDown(self):
        self.box.cleanup()

    def session(self):
        return KivSession(["-r"], env=self.box.env(NNTPSERVER=self.nntp))


if __name__ == "__main__":
    unittest.main()
