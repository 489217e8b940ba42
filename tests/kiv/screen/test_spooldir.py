"""The spool-directory page against a scripted server that speaks the list
and switch commands: the list, switching with the alias's own newsrc and
the alias remembered, refusals with 285 and with another code, a server
that fails the list command, and the start-up that finds no alias."""

import os
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home
from scriptpeer import ScriptedPeer

ACTIVE = {
    "list": b"215 list\r\ncomp.lang.c 0000000005 0000000001 y\r\nmisc.test 0000000003 0000000001 y\r\n.\r\n",
    "list newsgroups": b"215 descriptions\r\n.\r\n",
    "list subscriptions": b"215 subscriptions\r\n.\r\n",
}
SPOOLDIRS = {
    "spooldir list": b"200 spooldirs\r\n0 news [Usenet news]\r\n1 archive [Old articles]\r\n"
                     b"2 mail [Mail folders]\r\n3 locked\r\n.\r\n",
    "spooldir news": b"284 ok\r\n",
    "spooldir archive": b"284 ok\r\n",
    "spooldir mail": b"285\r\n",
    "spooldir locked": b"502 no\r\n",
}


class SpoolDirectories(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def start(self, answers, wait="*** End of Groups ***", args=("-r",)):
        peer = ScriptedPeer({**ACTIVE, **answers})
        self.addCleanup(peer.close)
        s = KivSession(list(args), env=self.box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"),
                       sandbox=self.box)
        self.addCleanup(s.close)
        if wait:
            s.wait_for(wait, timeout=15)
        return s, peer

    def wait_command(self, peer, command):
        end = time.time() + 10
        while command not in peer.commands:
            self.assertLess(time.time(), end, peer.commands)
            time.sleep(0.05)

    def test_list_switch_and_remembered_alias(self):
        archive = os.path.join(self.box.home, ".kiv", "archive")
        os.makedirs(archive)
        with open(os.path.join(archive, ".newsrc"), "w") as f:
            f.write("misc.test: 1\n")
        s, peer = self.start(SPOOLDIRS)
        self.assertIn("Group Selection (news  2)", s.screen_text()[0])
        s.send("l")
        s.wait_for("Spooldir Selection (4)")
        rows = s.screen_text()
        self.assertEqual(rows[2].rstrip(), "      1  news              Usenet news")
        self.assertEqual(rows[3].rstrip(), "      2  archive           Old articles")
        self.assertEqual(rows[5].rstrip(), "      4  locked")
        self.assertIn("<n>=set current to n, CR=selects spooldir, h)elp,", rows[19])
        s.send("h")
        s.wait_for("Spooldir Selection Commands (page 1 of 1)")
        self.assertEqual(s.screen_text()[6].rstrip(), "<CR>     Read news from selected spooldir")
        s.send("q")
        s.wait_for("Spooldir Selection (4)")
        s.send("2\r")                      # the number prompt moves the cursor
        s.send("\r")
        s.wait_for("Group Selection (archive  1)")
        self.assertIn("misc.test", s.screen_text()[2])
        self.assertIn("spooldir archive", peer.commands)
        s.send("Q")
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.box.home, ".kiv", "kivrc")) as f:
            self.assertIn("\ndefault_spooldir_alias=archive\n", f.read())
        # The main newsrc is left alone.
        with open(os.path.join(self.box.home, ".newsrc")) as f:
            self.assertEqual(f.read(), "comp.lang.c:\nmisc.test:\n")
        # The next start switches to the remembered alias first.
        s, peer = self.start(SPOOLDIRS, wait="Group Selection (archive  1)")
        self.assertEqual([c for c in peer.commands if c.startswith("spooldir ")][:2],
                         ["spooldir list", "spooldir archive"])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_refused_switches_stay_on_the_page(self):
        s, peer = self.start(SPOOLDIRS)
        s.send("l")
        s.wait_for("Spooldir Selection (4)")
        s.send("3\r\r")                    # mail: 285, no message
        self.wait_command(peer, "spooldir mail")
        s.send("v")                        # something to wait for after the answer
        s.wait_for("PL")
        self.assertIn("Spooldir Selection (4)", s.screen_text()[0])
        s.send("j\r")                      # locked: the code's text
        s.wait_for("502  Access to server denied")
        self.assertIn("Spooldir Selection (4)", s.screen_text()[0])
        s.send("q")
        s.wait_for("Group Selection (news  2)")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_list_failures(self):
        # 500: the server does not know the command; nothing is said.
        s, _ = self.start({})
        self.assertFalse(any("spooldir" in r for r in s.screen_text()))
        s.send("l")
        s.wait_for("Multiple spooldirs are not supported")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        # Another failure code says why (in a batch run, whose lines stay).
        s, _ = self.start({"spooldir list": b"480 Authentication required\r\n"}, wait=None,
                          args=["-r", "-Z"])
        s.wait_exit(timeout=15)
        text = "\n".join(r.rstrip() for r in s.screen_text())
        self.assertIn("480 Authentication required\n"
                      "Server does not appear to support the spooldir command\n"
                      "Reconfigure the news reader or the server & try again.", text)

    def test_no_alias_can_be_used_at_start_up(self):
        s, peer = self.start({"spooldir list": SPOOLDIRS["spooldir list"],
                              "spooldir": b"502 no\r\n"}, wait=None)
        s.wait_for("Cannot change to valid spooldir. Exiting...", timeout=15)
        self.assertEqual(s.wait_exit(), 1)
        self.assertEqual([c for c in peer.commands if c.startswith("spooldir ")],
                         ["spooldir list", "spooldir news", "spooldir news", "spooldir archive",
                          "spooldir mail", "spooldir locked"])


if __name__ == "__main__":
    unittest.main()
