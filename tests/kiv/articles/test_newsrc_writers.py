"""Several writers on one newsrc: an interactive session that reads,
catches up and unsubscribes groups while catch-up runs (kiv -c) go on in
the same home, once on one machine and once with a private /tmp for each
writer (two machines sharing a home); and kill -9 at random points of every
writer, after which the newsrc is the old or the new one, whole, and the
next run starts by itself."""

import os
import random
import re
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from kivpty import KIV, KivSession, Sandbox, run_batch
from kivsteps import newsrc_of, prepare_home

B_GROUPS = [f"b.g{i:02d}" for i in range(9)]
A_GROUPS = [f"a.g{i:03d}" for i in range(150)]


def description():
    lines = []
    for name in B_GROUPS:
        lines += [f"group {name} y Read interactively",
                  f"article First in {name} | alice", "article Second | bob", "article Third | carol"]
    for name in A_GROUPS:
        lines += [f"group {name} y Caught up in batch", f"article Only in {name} | dave"]
    return "\n".join(lines) + "\n"


START = "".join(f"{name}:\n" for name in B_GROUPS + A_GROUPS)


def lines_by_group(text):
    """The newsrc as a dict name -> (marker, ranges); fails on a bad line."""
    result = {}
    for line in text.splitlines():
        m = re.fullmatch(r"([a-z0-9.]+)([:!]) ?([0-9,-]*)", line)
        assert m, f"bad newsrc line {line!r}"
        result[m.group(1)] = (m.group(2), m.group(3))
    return result


class Writers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desc = description()

    def setUp(self):
        self.box = Sandbox(self.desc)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, START)

    def private_tmp(self):
        path = tempfile.mkdtemp(prefix="kivtmp.", dir=self.box.root)
        return path

    def interactive_and_batch(self, tmp_a=None, tmp_b=None):
        """The session works on the b groups while kiv -c catches up the a
        groups again and again; returns what the session did."""
        env_b = self.box.env(TMPDIR=tmp_b)
        stop = threading.Event()
        runs = []

        def batch():
            while not stop.is_set():
                status, _, err = run_batch(["-q", "-c", "a.*"], self.box,
                                           env=self.box.env(TMPDIR=tmp_a))
                runs.append((status, err))

        worker = threading.Thread(target=batch)
        worker.start()
        try:
            s = KivSession(["-q"], env=env_b, sandbox=self.box)
            self.addCleanup(s.close)
            s.wait_for("Group Selection", timeout=20)
            expected = {}
            for i, name in enumerate(B_GROUPS):
                action = i % 3
                if action == 0:                 # catch up
                    s.send("c")
                    s.wait_for("as read? (y/n)", timeout=10)
                    s.send("y")
                    expected[name] = (":", "1-3")
                elif action == 1:               # unsubscribe
                    s.send("u")
                    s.wait_for(f"Unsubscribed from {name}", timeout=10)
                    expected[name] = ("!", "")
                else:                           # read the first article
                    s.send("\r")
                    s.wait_for("*** End of Articles ***", timeout=15)
                    s.send("\r")
                    s.wait_for(f"First in {name}", timeout=10)
                    s.send("q")
                    s.wait_for("*** End of Articles ***", timeout=10)
                    s.send("q")
                    s.wait_for("Group Selection", timeout=10)
                    s.send("j")
                    expected[name] = (":", "1")
                time.sleep(0.05)
            s.send("q")
            self.assertEqual(s.wait_exit(timeout=20), 0)
        finally:
            time.sleep(0.3)
            stop.set()
            worker.join(timeout=120)
        self.assertGreater(len(runs), 1)
        for status, err in runs:
            # A run may find the lock of the one before it still held.
            self.assertTrue(status == 0 or "Already started" in err, err)
        return expected

    def check_final(self, expected):
        final = lines_by_group(newsrc_of(self.box))
        self.assertEqual(sorted(final), sorted(B_GROUPS + A_GROUPS))
        for name in A_GROUPS:
            self.assertEqual(final[name], (":", "1"), name)
        for name, line in expected.items():
            self.assertEqual(final[name], line, name)

    def test_session_and_catchup_on_one_home(self):
        for _ in range(2):
            prepare_home(self.box, START)
            self.check_final(self.interactive_and_batch())

    def test_two_machines_sharing_a_home(self):
        self.check_final(self.interactive_and_batch(self.private_tmp(), self.private_tmp()))


class KillNine(unittest.TestCase):
    """kill -9 while a writer runs: the newsrc is whole, and the next run
    needs no help."""

    @classmethod
    def setUpClass(cls):
        cls.desc = description()

    def setUp(self):
        self.box = Sandbox(self.desc)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, START)
        self.rand = random.Random(21)

    def check_whole(self, before, allowed_changes):
        text = newsrc_of(self.box)
        if text == before:
            return
        final = lines_by_group(text)
        self.assertEqual(sorted(final), sorted(B_GROUPS + A_GROUPS))
        for name, line in final.items():
            self.assertIn(line, allowed_changes(name), name)

    def next_run_starts(self):
        status, _, err = run_batch(["-q", "-Z"], self.box)
        self.assertIn(status, (0, 2), err)
        status, _, err = run_batch(["-q", "-c", "b.g00"], self.box)
        self.assertEqual(status, 0, err)
        # That rewrite took away whatever the killed writer left behind.
        self.assertEqual([n for n in os.listdir(self.box.home) if ".kivtmp." in n
                          and not n.startswith(".oldnewsrc")], [])

    def test_batch_writers(self):
        for mode in ("-c", "-u"):
            for _ in range(6):
                before = newsrc_of(self.box)
                proc = subprocess.Popen([KIV, "-q", mode], env=self.box.env(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
                time.sleep(self.rand.uniform(0, 0.4))
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                caught_up = lambda name: {(":", ""), (":", "1"), (":", "1-3")}
                self.check_whole(before, caught_up)
                self.next_run_starts()
                prepare_home(self.box, START)

    def test_interactive_quit(self):
        for _ in range(4):
            prepare_home(self.box, START)
            before = newsrc_of(self.box)
            s = KivSession(["-q"], sandbox=self.box)
            self.addCleanup(s.close)
            s.wait_for("Group Selection", timeout=20)
            s.send("\r")
            s.wait_for("*** End of Articles ***", timeout=15)
            s.send("\r")
            s.wait_for("First in b.g00", timeout=10)
            s.send("qq")
            time.sleep(self.rand.uniform(0, 0.05))
            s.child.kill(signal.SIGKILL)
            s.wait_exit()
            self.check_whole(before, lambda name: {(":", ""), (":", "1")})
            self.next_run_starts()


if __name__ == "__main__":
    unittest.main()
