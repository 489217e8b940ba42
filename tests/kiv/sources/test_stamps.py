"""The stamps the options file keeps between runs: a group created on the
news server between two runs is offered on the second (and only then), the
message of the day is shown once and again only when it changed; the real
server does not know the spool-directory extension, which leaves the one
silent alias "news"."""

import os
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import newsrc_of, prepare_home
import innserver

MOTD_DESC = """
motd Welcome to the test spool.
group misc.test y Testing
article One | alice
"""


class MessageOfTheDay(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(MOTD_DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "misc.test:\n")

    def run_once(self, expect_motd):
        s = KivSession([], sandbox=self.box)
        self.addCleanup(s.close)
        if expect_motd:
            s.wait_for(expect_motd)
            s.wait_for("Press any key to continue...")
            s.send(" ")
        # Without a message there is no key to wait for: the page comes at once.
        s.wait_for("*** End of Groups ***")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_shown_once_then_again_when_changed(self):
        self.run_once("Welcome to the test spool.")
        with open(os.path.join(self.box.home, ".kiv", "kivrc")) as f:
            stamp = [l for l in f if l.startswith("motd_file_info=")][0]
        self.assertNotEqual(stamp.strip(), "motd_file_info=")
        self.run_once(None)
        motd = os.path.join(self.box.lib, "motd")
        with open(motd, "w") as f:
            f.write("Maintenance tonight.\n")
        later = time.time() + 10
        os.utime(motd, (later, later))
        self.run_once("Maintenance tonight.")
        self.run_once(None)


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def session(self):
        env = self.box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}")
        s = KivSession(["-r"], env=env, sandbox=self.box)
        self.addCleanup(s.close)
        return s

    def test_new_group_offered_on_the_next_run(self):
        s = self.session()
        s.wait_for("*** End of Groups ***", timeout=15)
        # The server has no spool directories: one alias, no message.
        s.send("l")
        s.wait_for("Multiple spooldirs are not supported")
        self.assertIn("Group Selection (127.0.0.1", s.screen_text()[0])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.box.home, ".kiv", "kivrc")) as f:
            text = f.read()
        self.assertIn(f"\nactive_file_info=127.0.0.1:{self.server.port}[", text)
        self.assertIn("\ndefault_spooldir_alias=news\n", text)

        time.sleep(1.2)   # the stamp counts in seconds
        self.server._as_news([f"{innserver.INN_BIN}/ctlinnd", "-s", "-t", "30",
                              "newgroup", "alt.fresh", "y"])
        time.sleep(1.2)   # a check in the second of the creation would list it again
        s = self.session()
        s.wait_for("Subscribe to new group alt.fresh (y/n/q) [n]: ", timeout=15)
        s.send("y")
        s.wait_for("*** End of Groups ***", timeout=15)
        self.assertTrue(any("alt.fresh" in r for r in s.screen_text()))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn("alt.fresh:", newsrc_of(self.box))

        # Known now: the next run asks nothing and goes straight to the page.
        s = self.session()
        s.wait_for("*** End of Groups ***", timeout=15)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
