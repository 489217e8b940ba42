"""A news server that hangs up in the middle of a reply: kiv offers to
reconnect, and a refusal ends the run with "Connection to server broken"."""

import unittest

from kivpty import KivSession, Sandbox
from scriptpeer import ScriptedPeer


class BrokenConnection(unittest.TestCase):
    def start(self, peer):
        """kiv reading news from peer, in a sandbox of its own; the session,
        the peer and the sandbox go when the test ends."""
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        self.addCleanup(peer.close)
        s = KivSession(["-r", "-Z"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
        self.addCleanup(s.close)
        return s

    def test_refused_reconnect_ends_the_run(self):
        peer = ScriptedPeer({"list": b"215 Newsgroups follow\r\ncomp.lang.c 0000000005 0000000001 y\r\nmisc.te"},
                            hangup_after="list")
        s = self.start(peer)
        s.wait_for("Connection to news server has timed out. Reconnect? (y/n):", timeout=15)
        s.send("n\r")  # the terminal is not in raw mode before the screen is set up
        s.wait_for("Connection to server broken", timeout=10)
        self.assertEqual(s.wait_exit(), 1)
        self.assertIn("list", peer.commands)

    def test_bad_greeting_is_reported(self):
        peer = ScriptedPeer({}, greeting=b"502 You have no permission to talk.  Goodbye.\r\n")
        s = self.start(peer)
        s.wait_for("kiv: 502 You have no permission to talk.  Goodbye.", timeout=15)
        self.assertEqual(s.wait_exit(), 1)


if __name__ == "__main__":
    unittest.main()
