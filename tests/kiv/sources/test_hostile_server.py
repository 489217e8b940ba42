"""Hostile news servers: endless replies end with a message below a
memory bound and leave no file behind, also when the run is killed; a
second user cannot redirect kiv's temporary files by planting links."""

import glob
import os
import pwd
import resource
import signal
import subprocess
import time
import unittest

from kivpty import KIV, KivSession, Sandbox
from scriptpeer import ScriptedPeer, SpoolPeer

# (The active file's range stays small: the group command claims the
# wide one.)
ACTIVE = b"215 active\r\nbig.group 0000000010 0000000001 y\r\n.\r\n"
MEMORY_BOUND_KIB = 200 * 1024


def endless(head, line):
    """A reply that never ends: head, then line over and over, numbered."""
    def reply(command):
        if len(command.split()) < 2:  # the probe at connection time
            yield b"412 no group selected\r\n"
            return
        yield head
        n = 0
        while True:
            n += 1
            yield b"".join(line % (n * 1000 + i) for i in range(1000))
    return reply


class EndlessReplies(unittest.TestCase):
    def run_against(self, answers, kivrc="", **env):
        """kiv -r -Z against a peer: (status, stderr, peak KiB)."""
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        with open(os.path.join(box.home, ".newsrc"), "w") as f:
            f.write("big.group:\n")
        os.makedirs(os.path.join(box.home, ".kiv"), exist_ok=True)
        with open(os.path.join(box.home, ".kiv", "kivrc"), "w") as f:
            f.write(kivrc)
        peer = ScriptedPeer(dict({"list": ACTIVE}, **answers))
        self.addCleanup(peer.close)
        proc = subprocess.Popen([KIV, "-r", "-Z"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}", **env))
        out, err = proc.communicate(timeout=120)
        peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        self.assertEqual(os.listdir(os.path.join(box.home, ".kiv", ".index")), [])
        self.assertEqual(glob.glob(os.path.join(box.home, ".kiv", "xindex.*")), [])
        return proc.returncode, err.decode("latin-1"), peak

    def test_endless_lists_end_at_their_bounds(self):
        cases = [
            ("listgroup, no xover",
             {"group": b"211 2000000000 1 2000000000 big.group\r\n",
              "listgroup": endless(b"211 list follows\r\n", b"%d\r\n")},
             {"KIV_MAX_REPLY_ARTICLES": "50000"}, "more than 50000 articles"),
            ("xover past the group's range",
             {"group": b"211 10 1 10 big.group\r\n", "xover": endless(
                 b"224 data\r\n", b"%d\tSubject\ta@b\tSun, 01 Nov 2026 00:00:00 +0000\t<m>\t\t9\t1\r\n")},
             {}, "more than 10 articles"),
            ("xover past the byte bound",
             {"group": b"211 2000000000 1 2000000000 big.group\r\n", "xover": endless(
                 b"224 data\r\n", b"%d\tSubject\ta@b\tSun, 01 Nov 2026 00:00:00 +0000\t<m>\t\t9\t1\r\n")},
             {"KIV_MAX_REPLY_BYTES": "2000000"}, "more than 2000000 bytes"),
            # The whole line must come within the read time limit.
            ("a line without end",
             {"group": b"211 10 1 10 big.group\r\n",
              "xover": endless(b"224 data\r\n", b"%d" * 1)},
             {"KIV_MAX_REPLY_BYTES": "2000000"}, None),
        ]
        for name, answers, env, message in cases:
            with self.subTest(name):
                status, err, peak = self.run_against(
                    answers, kivrc="nntp_read_timeout_secs=3\n", **env)
                self.assertEqual(status, 1, err)
                self.assertIn("Reply from server too long (" + message + ")" if message
                              else "Connection to server broken", err)
                self.assertLess(peak, MEMORY_BOUND_KIB)

    def test_killed_in_a_reply_leaves_no_file(self):
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        peer = ScriptedPeer({"list newsgroups": endless(b"215 descriptions\r\n", b"g%d\tA group\r\n"),
                             "list": ACTIVE})
        self.addCleanup(peer.close)
        proc = subprocess.Popen([KIV, "-r", "-Z"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
        end = time.time() + 20
        while "list newsgroups" not in peer.commands and time.time() < end:
            time.sleep(0.05)
        time.sleep(0.5)  # well into the reply
        # The reply's file has no name at any time (other programs' files
        # may come and go in /tmp meanwhile, so kiv's own are looked at).
        files = [os.readlink(f"/proc/{proc.pid}/fd/{fd}") for fd in os.listdir(f"/proc/{proc.pid}/fd")]
        in_tmp = [f for f in files if f.startswith("/tmp/")]
        self.assertTrue(in_tmp, files)
        self.assertTrue(all(f.endswith(" (deleted)") for f in in_tmp), in_tmp)
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=30), 1)


class PlantedLinks(unittest.TestCase):
    def test_second_user_cannot_redirect_the_index_file(self):
        """The index file kept while the server keeps the index used to be
        /tmp/xindex.<pid>: another user could link that name to any file
        of the victim's and have it overwritten."""
        if os.geteuid() != 0:
            self.skipTest("needs root to act as a second user")
        box = Sandbox("group misc.test y Testing\nthread Hello | alice bob\narticle Later | carol\n")
        self.addCleanup(box.cleanup)
        victim = os.path.join(box.home, "precious")
        with open(victim, "w") as f:
            f.write("keep me\n")
        os.chmod(victim, 0o600)
        with open(os.path.join(box.home, ".newsrc"), "w") as f:
            f.write("misc.test:\n")
        # The newest article is missing from the overview: kiv reads its
        # header and writes the index file.
        peer = SpoolPeer(box, missing_overview={"misc.test": {3}})
        self.addCleanup(peer.close)
        os.makedirs(os.path.join(box.home, ".kiv"))  # not the first run: no introduction
        s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=20)
        pid = s.child.pid
        nobody = pwd.getpwnam("nobody")
        planted = [f"/tmp/xindex.{pid}", f"/tmp/xindex.{pid}.{pid}"]
        for link in planted:
            subprocess.run(["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}",
                            "--clear-groups", "ln", "-sf", victim, link], check=True)
            self.addCleanup(lambda p=link: os.path.lexists(p) and os.unlink(p))
        s.send("\r")
        s.wait_for("Later", timeout=20)
        self.assertIn("head 3", peer.commands)
        with open(victim) as f:
            self.assertEqual(f.read(), "keep me\n")
        self.assertEqual(os.stat(victim).st_mode & 0o777, 0o600)
        for link in planted:
            self.assertTrue(os.path.islink(link))
        s.send("qq")
        s.wait_exit(timeout=20)
        self.assertEqual(glob.glob(os.path.join(box.home, ".kiv", "xindex.*")), [])


if __name__ == "__main__":
    unittest.main()
