"""Batch index updates (-u) on a local spool: index files are written,
read back on the next run so that only new articles' headers are read,
and a damaged index file is never trusted."""

import os
import re
import unittest

from kivpty import Sandbox, run_batch

DESC = """
author alice Alice Marsh <alice@example.org>
overview no
group comp.lang.c y The C language
thread Pointers | alice bob alice>0
article Arrays | carol
group misc.test y Testing
article hello | dave
"""


def bucket(name):
    data = name.encode()
    h = data[0]
    for b in data[1:]:
        h = ((2 * h) ^ b) % 1409
    return h


class IndexUpdate(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.gdir = os.path.join(self.box.spool, "comp", "lang", "c")
        self.index = os.path.join(self.box.home, ".kiv", ".index", f"{bucket('comp.lang.c')}.1")

    def tearDown(self):
        self.box.cleanup()

    def records(self):
        with open(self.index) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], "comp.lang.c")
        count = int(lines[1])
        recs = [lines[3 + 11 * i: 14 + 11 * i] for i in range(count)]
        return {int(r[0]): r for r in recs}

    def retitle(self, number, subject):
        path = os.path.join(self.gdir, str(number))
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(re.sub(r"^Subject: .*$", "Subject: " + subject, text, count=1, flags=re.M))

    def add_article(self, number, subject):
        with open(os.path.join(self.gdir, str(number)), "w") as f:
            f.write("From: eve@example.org\nNewsgroups: comp.lang.c\n"
                    f"Subject: {subject}\nDate: Sun, 20 Dec 2026 01:00:00 +0000\n"
                    f"Message-ID: <{number}.new@example.org>\nLines: 1\n\nnew\n")
        active = os.path.join(self.box.lib, "active")
        with open(active) as f:
            text = f.read()
        text = re.sub(r"^comp\.lang\.c \d+", f"comp.lang.c {number:010d}", text, flags=re.M)
        with open(active, "w") as f:
            f.write(text)

    def test_second_run_reads_only_new_headers(self):
        status, out, err = run_batch(["-u", "-v"], self.box)
        self.assertEqual(status, 0, out + err)
        self.assertIn("Updating comp.lang.c\n", out)
        self.assertRegex(out, r"Updated \d+ group\(s\) in \d+ seconds\n")
        recs = self.records()
        self.assertEqual(sorted(recs), [1, 2, 3, 4])
        self.assertEqual(recs[1][1], " Pointers")
        self.assertEqual(recs[2][1], "%0")          # same subject as the first record
        self.assertEqual(recs[4][1], " Arrays")
        # A changed old article is not read again; a new one is.
        self.retitle(1, "Changed behind our back")
        self.add_article(5, "Fresh")
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, out + err)
        recs = self.records()
        self.assertEqual(sorted(recs), [1, 2, 3, 4, 5])
        self.assertEqual(recs[1][1], " Pointers")
        self.assertEqual(recs[5][1], " Fresh")

    def test_damaged_index_is_rebuilt(self):
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, out + err)
        with open(self.index) as f:
            whole = f.read()
        self.retitle(1, "Read again")
        for damage in (whole[: len(whole) // 2],                      # truncated
                       whole.replace("\n4\n", "\n9\n", 1),            # promises more records
                       whole.replace(" Arrays", "Arrays")):            # bad lead character
            with open(self.index, "w") as f:
                f.write(damage)
            status, out, err = run_batch(["-u"], self.box)
            self.assertEqual(status, 0, out + err)
            recs = self.records()
            self.assertEqual(sorted(recs), [1, 2, 3, 4])
            self.assertEqual(recs[1][1], " Read again")

    def test_old_index_file_is_read_again_with_references(self):
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, out + err)
        keys = {n: r[10].split() for n, r in self.records().items()}
        # The reply (2) names the root (1) as its parent; the third
        # article (alice>0) answers the root too.
        self.assertEqual(keys[2][3], keys[1][0].lstrip("@"))
        self.assertEqual(keys[3][3], keys[1][0].lstrip("@"))
        self.assertEqual(keys[1][1:], ["0", "0", "0"])
        with open(self.index) as f:
            old = "".join(l for l in f.readlines() if not l.startswith("@"))
        with open(self.index, "w") as f:
            f.write(old)
        self.retitle(1, "Read again")
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, out + err)
        self.assertNotIn("corrupted", out + err)
        recs = self.records()
        self.assertEqual(recs[1][1], " Read again")
        self.assertEqual({n: r[10].split() for n, r in recs.items()}, keys)

    def test_catchup_marks_everything_read(self):
        status, out, err = run_batch(["-c"], self.box)
        self.assertEqual(status, 0, out + err)
        with open(os.path.join(self.box.home, ".newsrc")) as f:
            self.assertEqual(f.read(), "comp.lang.c: 1-4\nmisc.test: 1\n")
        status, out, err = run_batch(["-Z"], self.box)
        self.assertEqual(status, 0, out + err)


if __name__ == "__main__":
    unittest.main()


class BackgroundUpdate(unittest.TestCase):
    """-U: a child updates the index files under the lock while the parent
    shows the groups."""

    def setUp(self):
        big = "overview no\nbody 1\ngroup comp.big y Many articles\n" + \
              "".join(f"article Subject {i} | user{i % 7}\n" for i in range(6000))
        self.box = Sandbox(big)
        self.lock = None

    def tearDown(self):
        self.box.cleanup()

    def test_child_holds_the_lock_and_removes_it(self):
        import time
        from kivpty import KivSession
        from kivlock import lock_path
        lock = lock_path(self.box.home)
        if os.path.lexists(lock):
            self.skipTest("a kiv lock file exists for this user")
        index = os.path.join(self.box.home, ".kiv", ".index", f"{bucket('comp.big')}.1")
        s = KivSession(["-U"], sandbox=self.box)
        try:
            seen = None
            end = time.time() + 30
            while time.time() < end and seen is None:
                try:
                    with open(lock) as f:
                        text = f.read()
                    # The file is created first and written just after.
                    if text.endswith("\n"):
                        seen = text
                except FileNotFoundError:
                    pass
                time.sleep(0.002)
            self.assertIsNotNone(seen, "the lock file never appeared")
            # The lock names the run that was started (the child takes its
            # own id only after creating it).
            self.assertEqual(int(seen.split()[0]), s.child.pid)
            self.assertRegex(seen, r"^ *\d+  \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n$")
            # A fresh home: the introduction page comes first.
            s.wait_for("Welcome to kiv", timeout=20)
            s.send(" ")
            s.wait_for("Group Selection", timeout=20)
            while time.time() < end and os.path.exists(lock):
                time.sleep(0.05)
            self.assertFalse(os.path.exists(lock), "the child left its lock file")
            with open(index) as f:
                self.assertEqual(f.readline(), "comp.big\n")
                self.assertEqual(f.readline(), "6000\n")
            s.send("q")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            s.close()
