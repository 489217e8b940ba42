"""The thread page through the real program: reached with l from the index
page, it lists the thread's articles, opens the chosen one, comes back
from the pager, and marks the thread read with K."""

import re
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import leave_levels, newsrc_of, prepare_home

DESC = """
author alice Alice Liddell <alice@example.org>
group comp.lang.c y The C language
body 3
thread Pointer arithmetic | alice bob carol
article Arrays | dave
"""


class ThreadPage(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        prepare_home(self.box, "comp.lang.c:\n")
        self.s = KivSession(sandbox=self.box)
        self.s.wait_for("Group Selection (")
        self.s.send("\r")
        self.s.wait_for("*** End of Articles ***")

    def tearDown(self):
        self.s.close()
        self.box.cleanup()

    def rows_listed(self):
        """The position numbers of the thread page's rows."""
        rows = self.s.screen_text()
        found = []
        for row in rows[2:23]:
            m = re.match(r"^ {2}( {0,3}\d+)  [+ ]  \[ +\d+\]  ", row)
            if m:
                found.append(int(m.group(1)))
        return rows, found

    def test_lists_the_thread_and_opens_the_chosen_article(self):
        self.s.send("l")
        self.s.wait_for("Thread (Pointer arithmetic)")
        self.s.wait_for("*** End of Thread ***")
        rows, positions = self.rows_listed()
        self.assertEqual(positions, list(range(len(positions))), "\n".join(rows))
        self.assertTrue(rows[2].startswith("     0  +  [   3]  Alice Liddell (alice@example.org)"),
                        rows[2])
        last = positions[-1]
        if last == 0:
            self.s.send("1")
            self.s.wait_for("No responses")
            target, author = 0, "alice@example.org"
        else:
            self.s.send(str(last))
            self.s.wait_for("Read article> ")
            self.s.send("\r")
            target, author = last, "carol@example.org"
        time.sleep(0.2)
        self.s.send("\r")
        self.s.wait_for(author)
        self.s.wait_for("Lines 3")
        self.s.send("q")                    # the pager returns to this thread
        self.s.wait_for("Thread (Pointer arithmetic)")
        rows, _ = self.rows_listed()
        self.assertTrue(rows[2 + target].startswith(f"  {target:4d}     ["), rows[2 + target])
        leave_levels(self, self.s, "*** End of Articles ***", "Group Selection (")
        self.assertIn("comp.lang.c: %d\n" % (target + 1), newsrc_of(self.box))

    def test_mark_thread_read_returns_to_the_index(self):
        self.s.send("l")
        self.s.wait_for("*** End of Thread ***")
        _, positions = self.rows_listed()
        self.s.send("K")
        self.s.wait_for("*** End of Articles ***")
        leave_levels(self, self.s, "Group Selection (")
        read = "1" if len(positions) == 1 else "1-%d" % len(positions)
        self.assertIn("comp.lang.c: %s\n" % read, newsrc_of(self.box))


if __name__ == "__main__":
    unittest.main()
