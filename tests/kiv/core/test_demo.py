"""The README's demo: the bundled spool, a first start on a fresh home
(introduction page, then the groups), and the batch check."""

import os
import unittest

from kivpty import SOURCE_DIR, KivSession, Sandbox, run_batch


class Demo(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(SOURCE_DIR, "demo", "spool.txt")) as f:
            self.box = Sandbox(f.read())

    def tearDown(self):
        self.box.cleanup()

    def test_demo_spool_first_start(self):
        s = KivSession([], sandbox=self.box)
        try:
            s.wait_for("Welcome to the demo news server.")
            s.send(" ")
            s.wait_for("Welcome to kiv, a full screen threaded Netnews reader.")
            s.send(" ")
            s.wait_for("Group Selection (4)")
            s.wait_for("*** End of Groups ***")
            rows = s.screen_text()
            # Every group of the new newsrc is subscribed, with its unread count.
            cols = [r.split()[:3] for r in rows[2:6]]
            self.assertEqual(cols, [["1", "2", "kiv.announce"], ["2", "12", "comp.lang.c"],
                                    ["3", "8", "comp.unix.programmer"], ["4", "4", "misc.test"]],
                             "\n".join(rows))
            # A prompt shows before anything is typed at it.
            s.send("g")
            s.wait_for("Goto newsgroup [")
            s.send("\x1b")
            s.send("Q")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            s.close()
        self.assertTrue(os.path.isdir(os.path.join(self.box.home, ".kiv")))
        status, out, err = run_batch(["-Z"], self.box)
        self.assertEqual(status, 2, out + err)


if __name__ == "__main__":
    unittest.main()
