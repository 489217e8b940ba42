"""Batch modes over the newsrc: -Z (is there unread news?) and -c (catch up)."""

import os
import unittest

from kivpty import Sandbox, run_batch

DESC = """
group comp.lang.c y The C language
thread Pointers | alice bob carol
article Arrays | dave
group alt.test y Tests
article hello | eve
article again | eve
group misc.misc y Miscellany
low 5
article one | fred
article two | fred
article three | fred
"""


class BatchNewsrc(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.newsrc = os.path.join(self.box.home, ".newsrc")

    def tearDown(self):
        self.box.cleanup()

    def write_newsrc(self, data):
        with open(self.newsrc, "wb") as f:
            f.write(data)

    def read_newsrc(self):
        with open(self.newsrc, "rb") as f:
            return f.read()

    def kiv(self, *args):
        status, out, err = run_batch(list(args), self.box)
        self.assertNotIn("\x1b", out, "batch modes draw no screen")
        return status, out, err

    def test_unread_status_catchup_and_again(self):
        self.write_newsrc(b"options -n all\n"
                          b"comp.lang.c: 1-2\n"
                          b"alt.test! 1\n"
                          b"misc.misc: 1-3,5\n"
                          b"\n"
                          b"garbage \x01\x02\n")
        status, _, _ = self.kiv("-Z")
        self.assertEqual(status, 2)
        status, _, err = self.kiv("-c")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read_newsrc(),
                         b"options -n all\n"
                         b"comp.lang.c: 1-4\n"
                         b"alt.test! 1\n"
                         b"misc.misc: 1-7\n"
                         b"\n"
                         b"garbage \x01\x02\n")
        status, _, _ = self.kiv("-Z")
        self.assertEqual(status, 0)

    def test_only_subscribed_groups_count(self):
        self.write_newsrc(b"comp.lang.c: 1-4\nalt.test!\nmisc.misc: 1-7\n")
        self.assertEqual(self.kiv("-Z")[0], 0)
        self.write_newsrc(b"comp.lang.c: 1-4\nalt.test:\nmisc.misc: 1-7\n")
        self.assertEqual(self.kiv("-Z")[0], 2)

    def test_odd_newsrc_keeps_read_state(self):
        # Reversed and overlapping ranges, numbers past the active range, a
        # line without a marker, an over-long line, blank and binary lines.
        long_line = b"comp.lang.c: " + b",".join(str(n).encode() for n in range(1, 3000))
        self.assertGreater(len(long_line), 8192)
        odd = (long_line + b"\n"
               b"alt.test: 2-1,1-2,2-2,\x7f\n"
               b"misc.misc 1-6,4-99999\n"
               b"\n"
               b"\xff\xfe\x00\x01 binary\n"
               b"no.such.group: 1-10\n")
        self.write_newsrc(odd)
        status, out, err = self.kiv("-Z")
        self.assertEqual(status, 0, err)
        # A batch run deletes nothing, and leaves every line as it was.
        self.assertNotIn("Deleting", out)
        self.assertEqual(self.read_newsrc(), odd)
        self.assertTrue(os.path.exists(os.path.join(self.box.home, ".oldnewsrc")))

        self.write_newsrc(b"comp.lang.c: 4-1\n"
                          b"alt.test: 2-1,1-2,2-2,\x7f\n"
                          b"misc.misc: 1-6,4-99999\n"
                          b"\n"
                          b"\xff\xfe\x00\x01 binary\n")
        self.assertEqual(self.kiv("-Z")[0], 2)
        status, _, err = self.kiv("-c")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.read_newsrc(),
                         b"comp.lang.c: 1-4\n"
                         b"alt.test: 1-2\n"
                         b"misc.misc: 1-7\n"
                         b"\n"
                         b"\xff\xfe\x00\x01 binary\n")

    def test_corrupt_active_file_keeps_newsrc_lines(self):
        active = os.path.join(self.box.lib, "active")
        with open(active) as f:
            lines = f.read().splitlines()
        garbled = [("alt.test 2" if l.startswith("alt.test ") else l) for l in lines]
        garbled.append("\x01\x02garbage")
        with open(active, "w") as f:
            f.write("\n".join(garbled) + "\n")
        self.write_newsrc(b"alt.test: 1\ncomp.lang.c: 1-4\nmisc.misc: 1-7\n")
        status, _, err = self.kiv("-Z")
        self.assertEqual(status, 0, err)
        self.assertIn("Active file corrupt - alt.test\n", err)
        self.assertIn("Active file corrupt - ^A^Bgarbage\n", err)   # controls made visible
        self.assertEqual(self.read_newsrc(), b"alt.test: 1\ncomp.lang.c: 1-4\nmisc.misc: 1-7\n")

    def test_new_newsrc_from_active_file(self):
        status, out, err = self.kiv("-Z")
        self.assertEqual(status, 2, err)
        self.assertIn("Creating .newsrc...", out)
        self.assertEqual(self.read_newsrc(), b"comp.lang.c:\nalt.test:\nmisc.misc:\n")

if __name__ == "__main__":
    unittest.main()
