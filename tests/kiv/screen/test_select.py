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
