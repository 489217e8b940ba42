"""The newsrc under faults: its mode and links, groups missing from a list
or refused by the server, a lost connection, the terminal closing or a
shutdown while a group is read, a full disk and article numbers out of
range.  Each case starts from a fixture newsrc and checks the newsrc, the
exit status and the message that are left."""

import os
import resource
import signal
import stat
import subprocess
import time
import unittest

from kivpty import KIV, KivSession, Sandbox, run_batch
from kivsteps import newsrc_of, prepare_home
from scriptpeer import ScriptedPeer

DESC = """
group comp.lang.c y The C language
article Pointers | alice
article Arrays | bob
article Linkage | carol
group alt.test y Tests
article hello | eve
group misc.misc y Miscellany
article one | fred
"""

START = "comp.lang.c: 1\nalt.test:\nmisc.misc:\n"


def leftovers(home):
    """Temporary files a writer could have left in the home directory."""
    return sorted(n for n in os.listdir(home) if ".kivtmp." in n or n == ".newnewsrc")


class Faults(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, START)
        self.newsrc = os.path.join(self.box.home, ".newsrc")

    def session(self, *args, env=None):
        s = KivSession(list(args), sandbox=self.box, env=env)
        self.addCleanup(s.close)
        return s

    def test_mode_and_symlink_survive_a_rewrite(self):
        real = os.path.join(self.box.root, "dotfiles-newsrc")
        os.rename(self.newsrc, real)
        os.chmod(real, 0o600)
        os.symlink(real, self.newsrc)
        status, _, err = run_batch(["-c"], self.box)
        self.assertEqual(status, 0, err)
        self.assertTrue(os.path.islink(self.newsrc))
        self.assertEqual(stat.S_IMODE(os.stat(real).st_mode), 0o600)
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1-3\nalt.test: 1\nmisc.misc: 1\n")
        old = os.path.join(self.box.home, ".oldnewsrc")
        self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o600)
        self.assertEqual(leftovers(self.box.home), [])

    def test_groups_missing_from_the_list(self):
        with open(self.newsrc, "a") as f:
            f.write("gone.away: 1-5\n")
        # No batch mode deletes a line.
        for mode in ("-Z", "-c", "-u"):
            run_batch([mode], self.box)
            self.assertIn("gone.away: 1-5\n", newsrc_of(self.box), mode)
        # An interactive start does, keeping it in the removed-groups file.
        s = self.session()
        s.wait_for("Group Selection", timeout=15)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertNotIn("gone.away", newsrc_of(self.box))
        with open(self.newsrc + ".removed") as f:
            self.assertEqual(f.read(), "gone.away: 1-5\n")
        # A list without most of the user's groups deletes none.
        active = os.path.join(self.box.lib, "active")
        with open(active) as f:
            lines = f.read().splitlines()
        with open(active, "w") as f:
            f.write("\n".join(l for l in lines if l.startswith("misc.misc ")) + "\n")
        before = newsrc_of(self.box)
        s = self.session("-q")
        s.wait_for("Group Selection", timeout=15)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(newsrc_of(self.box), before)

    def test_disk_full(self):
        # A newsrc far larger than what may be written.
        big = "".join(f"comp.lang.c.sub{i}: 1-{i}\n" for i in range(3000))
        with open(self.newsrc, "w") as f:
            f.write(START + big)
        old = os.path.join(self.box.home, ".oldnewsrc")
        with open(old, "w") as f:
            f.write(START)

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (16384, 16384))

        proc = subprocess.run([KIV, "-c"], env=self.box.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=60, preexec_fn=full_disk)
        err = proc.stderr.decode("latin-1")
        self.assertNotEqual(proc.returncode, 0)
        self.assertIn("Error writing " + self.newsrc, err)
        self.assertEqual(newsrc_of(self.box), START + big)
        # The backup is the old one or a whole copy, never a cut one.
        with open(old) as f:
            self.assertIn(f.read(), (START, START + big))
        self.assertEqual(leftovers(self.box.home), [])

    def test_article_numbers_out_of_range(self):
        active = os.path.join(self.box.lib, "active")
        with open(active) as f:
            text = f.read()
        with open(active, "w") as f:
            f.write(text.replace("alt.test 0000000001", "alt.test 99999999999"))
        with open(self.newsrc, "w") as f:
            f.write("comp.lang.c: 1\nalt.test: 1-5,9\nmisc.misc:\n")
        status, _, err = run_batch(["-c"], self.box)
        self.assertEqual(status, 0, err)
        self.assertIn("Article numbers of alt.test are out of range", err)
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1-3\nalt.test: 1-5,9\nmisc.misc: 1\n")

    def test_newsrc_that_is_not_a_file_stops_the_start(self):
        os.remove(self.newsrc)
        os.mkdir(self.newsrc)
        message = "%s is not a regular file" % self.newsrc
        status, _, err = run_batch(["-c"], self.box)
        self.assertEqual((status, err.strip()), (1, message))
        s = self.session()
        s.wait_for(message)
        self.assertEqual(s.wait_exit(), 1)
        self.assertTrue(os.path.isdir(self.newsrc))
        self.assertFalse(os.path.exists(os.path.join(self.box.home, ".oldnewsrc")))

    def read_first_article(self, s):
        s.wait_for("Group Selection", timeout=15)
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        s.send("\r")             # the first article in the pager
        s.wait_for("Pointers", timeout=10)
        time.sleep(0.3)

    def test_hangup_and_termination_save_what_was_read(self):
        for sig, label in ((signal.SIGHUP, "SIGHUP "), (signal.SIGTERM, "")):
            with self.subTest(signal=sig):
                prepare_home(self.box, "comp.lang.c:\nalt.test:\nmisc.misc:\n")
                s = self.session()
                self.read_first_article(s)
                s.child.kill(sig)
                self.assertEqual(s.wait_exit(), 1)
                self.assertEqual(newsrc_of(self.box).splitlines()[0], "comp.lang.c: 1")
                message = f"kiv: signal handler caught signal {label}({int(sig)}).".encode()
                raw = bytes(s.raw)
                self.assertIn(message, raw)
                # Written after the terminal left full-screen mode.
                leave = raw.rfind(b"\x1b[?1049l")
                self.assertGreater(leave, 0)
                self.assertGreater(raw.rfind(message), leave)


ARTICLE = (b"From: alice@example.org\r\nSubject: Pointers\r\n"
           b"Date: Sun, 20 Dec 2026 03:00:00 +0000\r\nMessage-ID: <1@x>\r\n"
           b"Newsgroups: comp.lang.c\r\n\r\nbody\r\n.\r\n")

# A small server: two articles in comp.lang.c, and a hang-up when the
# second one is asked for.
SERVER = {
    "list overview.fmt": b"215 fmt\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\n"
                         b"References:\r\nBytes:\r\nLines:\r\n.\r\n",
    "list newsgroups": b"215 none\r\n.\r\n",
    "list": b"215 list\r\ncomp.lang.c 2 1 y\r\nalt.test 1 1 y\r\n.\r\n",
    "group comp.lang.c": b"211 2 1 2 comp.lang.c\r\n",
    "listgroup comp.lang.c": b"211 list\r\n1\r\n2\r\n.\r\n",
    "xover": b"412 no group\r\n",
    "xover 1": b"224 data\r\n"
               b"1\tPointers\talice@example.org\tSun, 20 Dec 2026 03:00:00 +0000\t<1@x>\t\t100\t3\r\n"
               b"2\tArrays\tbob@example.org\tSun, 20 Dec 2026 04:00:00 +0000\t<2@x>\t\t100\t3\r\n"
               b".\r\n",
    "article 1": b"220 1 <1@x>\r\n" + ARTICLE,
    "article 2": b"220 2 <2@x>\r\nFrom: bob@example.org\r\nSubj",
}


class ServerFaults(unittest.TestCase):
    def test_hangup_answered_no_saves_the_group(self):
        peer = ScriptedPeer(SERVER, hangup_after="article 2")
        self.addCleanup(peer.close)
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.lang.c:\nalt.test:\n")
        s = KivSession(["-r", "-q"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"), sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("Group Selection", timeout=15)
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        s.send("\r")
        s.wait_for("body", timeout=10)
        s.send("q")
        s.wait_for("*** End of Articles ***", timeout=10)
        s.send("j\r")            # the second article: the server hangs up
        s.wait_for("Reconnect? (y/n)", timeout=20)
        s.send("n")
        self.assertEqual(s.wait_exit(timeout=20), 1)
        raw = bytes(s.raw)
        self.assertIn(b"Connection to server broken", raw[raw.rfind(b"\x1b[?1049l"):])
        self.assertRegex(newsrc_of(box), r"^comp.lang.c: 1(-2)?\nalt.test:\n$")

    def test_refused_group_keeps_its_line(self):
        # -n asks for each group: one 503 answer must not delete the line.
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.lang.c: 1\nalt.test: 1-4\n")
        for mode in ("-Z", "-c"):
            peer = ScriptedPeer({
                "group comp.lang.c": b"211 3 1 3 comp.lang.c\r\n",
                "group alt.test": b"503 Timeout\r\n",
                "xover": b"224 data follows\r\n.\r\n",
                "listgroup": b"211 list follows\r\n.\r\n",
            })
            self.addCleanup(peer.close)
            status, out, err = run_batch(["-r", "-n", "-q", mode], box,
                                         env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
            self.assertIn("alt.test: 1-4\n", newsrc_of(box), (mode, status, err))


if __name__ == "__main__":
    unittest.main()
