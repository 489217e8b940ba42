"""Servers that never finish a line: silence, a line with no line end,
lines ended by CR alone, and a line that trickles in a byte at a time.
With nntp_read_timeout_secs=1 in the options file, each ends the wait
within the limit: at the greeting with a message, in a reply with the
reconnect offer (in batch, where nobody answers it, the run ends)."""

import os
import subprocess
import threading
import time
import unittest

from kivpty import KIV, KivSession, Sandbox
from kivsteps import prepare_home
from scriptpeer import ScriptedPeer

ACTIVE = b"215 Newsgroups follow\r\nmisc.test 0000000003 0000000001 y\r\n.\r\n"
LIMIT = 1
# Far below the time a wait without a limit would take (the default limit
# is 60 s), far above the limit, for a slow sanitizer build.
ENDS_WITHIN = 15


def trickle(text):
    """A reply sent one byte every 0.1 s (a 200-byte line takes 20 s)."""
    def pieces(_command=None):
        for i in range(len(text)):
            yield text[i:i + 1]
            time.sleep(0.1)
    return pieces


LONG_LINE = b"215 " + b"x" * 196 + b"\r\n"
# name: (greeting, answer to LIST)
SCENARIOS = {
    "silent greeting": (b"", ACTIVE),
    "greeting with no line end": (b"200 scripted peer", ACTIVE),
    "greeting ended by CR alone": (b"200 scripted peer\r", ACTIVE),
    "greeting trickling in": (trickle(b"200 " + b"x" * 196 + b"\r\n"), ACTIVE),
    "silent reply": (b"200 scripted peer\r\n", None),
    "reply with no line end": (b"200 scripted peer\r\n", b"215 Newsgroups follow"),
    "reply lines ended by CR alone": (b"200 scripted peer\r\n",
                                      b"215 Newsgroups follow\rmisc.test 3 1 y\r.\r"),
    "reply trickling in": (b"200 scripted peer\r\n", trickle(LONG_LINE)),
}
GREETING_CASES = [name for name in SCENARIOS if name.startswith("greeting") or
                  name == "silent greeting"]


class TimeLimits(unittest.TestCase):
    def start_peer(self, name):
        greeting, answer = SCENARIOS[name]
        peer = ScriptedPeer({"list": answer}, greeting=greeting)
        self.addCleanup(peer.close)
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "misc.test:\n")
        with open(os.path.join(box.home, ".kiv", "kivrc"), "w") as f:
            f.write(f"nntp_read_timeout_secs={LIMIT}\n")
        return peer, box.env(NNTPSERVER=f"127.0.0.1:{peer.port}")

    def test_batch_runs_end_with_a_message(self):
        """kiv -r -Z and kiv -r -c without a terminal, every scenario side by
        side."""
        results = {}

        def run(name, args):
            peer, env = self.start_peer(name)
            start = time.monotonic()
            proc = subprocess.run([KIV] + args, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            results[name, args[1]] = (proc.returncode,
                                      (proc.stdout + proc.stderr).decode("latin-1"),
                                      time.monotonic() - start)

        threads = [threading.Thread(target=run, args=(name, args))
                   for name in SCENARIOS for args in (["-r", "-Z"], ["-r", "-c"])]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for (name, mode), (status, err, took) in sorted(results.items()):
            with self.subTest(scenario=name, mode=mode):
                self.assertEqual(status, 1, err)
                self.assertLess(took, ENDS_WITHIN, err)
                if name in GREETING_CASES:
                    self.assertIn(f"No greeting from 127.0.0.1: no greeting within {LIMIT} seconds",
                                  err)
                else:
                    self.assertIn("Connection to news server has timed out. Reconnect? (y/n): ", err)
                    self.assertIn("Connection to server broken", err)

    def test_reconnect_offer_on_the_terminal(self):
        for name in SCENARIOS:
            if name in GREETING_CASES:
                continue
            with self.subTest(scenario=name):
                peer, env = self.start_peer(name)
                s = KivSession(["-r", "-Z"], env=env)
                self.addCleanup(s.close)
                deadline = time.monotonic() + 10
                while "list" not in peer.commands and time.monotonic() < deadline:
                    time.sleep(0.02)
                asked = time.monotonic()
                s.wait_for("Connection to news server has timed out. Reconnect? (y/n):",
                           timeout=ENDS_WITHIN)
                self.assertLess(time.monotonic() - asked, ENDS_WITHIN)
                if name != "silent reply":
                    s.send("n\r")
                    self.assertEqual(s.wait_exit(), 1)
                    self.assertIn(b"Connection to server broken", s.raw)
                    continue
                # Yes: a new connection, which meets the same server.
                s.send("y\r")
                deadline = time.monotonic() + ENDS_WITHIN
                while peer.connections < 2 and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertEqual(peer.connections, 2)
                while s.raw.count(b"Reconnect? (y/n):") < 2 and time.monotonic() < deadline:
                    s.screen_text()
                self.assertEqual(s.raw.count(b"Reconnect? (y/n):"), 2)
                s.send("n\r")
                self.assertEqual(s.wait_exit(), 1)
                self.assertIn(b"Connection to server broken", s.raw)
                self.assertEqual(peer.connections, 2)


if __name__ == "__main__":
    unittest.main()
