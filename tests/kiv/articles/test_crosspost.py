"""Crossposts in the real program: an article posted to two groups, read
in one, counts as read in the other on the selection page and in the
newsrc after quitting.  Its Xref comes from the article's header, from
the reader's index file, from overview data, or from the news server."""

import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import newsrc_of, prepare_home, spool_articles
import innserver

DESC = """
group comp.lang.c y The C language
article Only here | alice
crosspost misc.test Crossposted note | eve
group misc.test y Testing
article Own article | bob
"""

OVERVIEW_FMT = "Subject:\nFrom:\nDate:\nMessage-ID:\nReferences:\nBytes:\nLines:\nXref:full\n"


class CrosspostChecks:
    def start(self):
        s = KivSession(self.args, env=self.env(), sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=15)
        return s

    def visit_without_reading(self):
        s = self.start()
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        s.send("q")
        s.wait_for("Group Selection")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def read_crosspost(self):
        s = self.start()
        screen = s.screen_text()
        self.assertTrue(screen[3].startswith("       2     2  misc.test"), screen[3])
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        s.send("j\r")                      # the crossposted article
        s.wait_for("Crossposted note")
        s.wait_for("-- Last response --")
        s.send("q")
        s.wait_for("*** End of Articles ***")
        s.send("q")
        s.wait_for("Group Selection")
        s.wait_for("*** End of Groups ***")
        screen = s.screen_text()
        self.assertTrue(screen[2].startswith("       1     1  comp.lang.c"), screen[2])
        self.assertTrue(screen[3].startswith("       2     1  misc.test"), screen[3])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        # The copy in misc.test was its first article.
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 2\nmisc.test: 1\n")


class LocalSpool(unittest.TestCase, CrosspostChecks):
    args = ()

    def env(self):
        return self.box.env()

    def make(self, overview):
        self.box = Sandbox(("overview no\n" if not overview else "") + DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def test_xref_from_the_header(self):
        self.make(overview=False)
        self.read_crosspost()

    def test_xref_from_the_index_file(self):
        self.make(overview=False)
        self.visit_without_reading()
        self.read_crosspost()

    def test_xref_from_overview_data(self):
        self.make(overview=True)
        with open(os.path.join(self.box.lib, "overview.fmt"), "w") as f:
            f.write(OVERVIEW_FMT)
        # The article files lose their Xref: only the overview data has it.
        for group, number in (("comp.lang.c", 2), ("misc.test", 1)):
            path = os.path.join(self.box.spool, *group.split("."), str(number))
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write("".join(l for l in text.splitlines(True) if not l.startswith("Xref:")))
        self.read_crosspost()


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase, CrosspostChecks):
    args = ("-r",)

    @classmethod
    def setUpClass(cls):
        spool = Sandbox(DESC)
        try:
            cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])
            # The articles go in without Xref: the server writes its own.
            cls.server.feed([b"".join(l for l in a.splitlines(True) if not l.startswith(b"Xref:"))
                             for a in spool_articles(spool)])
        finally:
            spool.cleanup()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def env(self):
        return self.box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}")

    def setUp(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def test_xref_written_by_the_server(self):
        self.read_crosspost()


if __name__ == "__main__":
    unittest.main()
