"""Help pages at every level, paged and wrapped, and the mini menu that H
switches: the list pages follow it with four more (or fewer) rows, and the
choice is remembered in the options file."""

import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home

DESC = ("group comp.lang.c y The C language\n"
        "thread Long thread | alice bob carol\n"
        + "".join(f"article Subject {i:02d} | alice\n" for i in range(24))
        + "group misc.test y Testing\narticle One | bob\n")

MINI_SELECTION = "<n>=set current to n, TAB=next unread, /=search pattern, c)atchup,"
MINI_INDEX = "a)uthor search, c)atchup, j=line down, k=line up, K=mark read, l)ist thread,"
MINI_THREAD = "h)elp, j=line down, k=line up, q)uit, t)ag, z=mark unread"
MINI_PAGER = "a)uthor search, B)ody search, c)atchup, f)ollowup, K=mark read,"
FOOTER = "PgDn,End,<SPACE>,^D - page down. PgUp,Home,b,^U - page up. <CR>,q - quit"


class HelpPages(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def session(self):
        s = KivSession([], sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***")
        return s

    def page(self, s, title):
        """Waits for the help page titled title; returns its screen rows."""
        s.wait_for(title)
        rows = s.screen_text()
        self.assertEqual(rows[23].strip(), FOOTER)
        return rows

    def test_paging_at_every_level(self):
        s = self.session()
        # Selection: 32 lines, 20 a page on 24 rows with the mini menu on.
        s.send("h")
        rows = self.page(s, "Group Selection Commands (page 1 of 2)")
        self.assertEqual(rows[2].rstrip(), "4$       Select group 4 ($=select last group)")
        self.assertEqual(rows[21].rstrip(), "qQ       Quit")
        s.send(" ")
        rows = self.page(s, "Group Selection Commands (page 2 of 2)")
        self.assertEqual(rows[2].rstrip(),
                         "r        Toggle display to show all / only unread subscribed to groups")
        self.assertEqual(rows[13].rstrip(), "!        Shell escape")
        self.assertEqual(rows[14].strip(), "")
        s.send(" ")                       # from the last page to the first
        self.page(s, "Group Selection Commands (page 1 of 2)")
        s.send("b")                       # from the first page to the last
        self.page(s, "Group Selection Commands (page 2 of 2)")
        s.send("\r")
        s.wait_for("*** End of Groups ***")

        # Index: 50 lines in 3 pages.
        s.send("\r")
        s.wait_for("Subject 05")
        s.send("h")
        self.page(s, "Index Page Commands (page 1 of 3)")
        s.send("G")
        rows = self.page(s, "Index Page Commands (page 3 of 3)")
        self.assertTrue(rows[3].startswith("|        Pipe article/thread"), rows[3])
        self.assertTrue(rows[11].startswith(";        Mark threads selected"), rows[11])
        s.send("\x1b[A")                  # Up: previous page
        self.page(s, "Index Page Commands (page 2 of 3)")
        s.send("g")
        self.page(s, "Index Page Commands (page 1 of 3)")
        s.send("q")
        s.wait_for("comp.lang.c (")

        # Thread: 19 lines, one page; the bug-report line names the address.
        s.send("l")
        s.wait_for("Thread (")
        s.send("h")
        rows = self.page(s, "Thread Commands (page 1 of 1)")
        self.assertEqual(rows[2].rstrip(), "0        Goto the base article in current thread")
        self.assertTrue(rows[17].startswith("R        Report bug/comment via mail to "), rows[17])
        self.assertEqual(rows[20].rstrip(), "zZ       Mark article (Z=thread) as unread")
        s.send("x")                       # any other key leaves
        s.wait_for("Thread (")

        # Pager: 49 lines in 3 pages; Left leaves.
        s.send("\r")
        s.wait_for("Long thread")
        s.send("h")
        self.page(s, "Article Pager Commands (page 1 of 3)")
        s.send("$")
        rows = self.page(s, "Article Pager Commands (page 3 of 3)")
        self.assertEqual(rows[10].rstrip(), "~        Undo all selections (all articles)")
        s.send("\x1b[D")
        s.wait_for("Long thread")
        s.send("Q")
        self.assertEqual(s.wait_exit(), 0)

    def test_window_change_pages_again(self):
        s = self.session()
        s.send("h")
        self.page(s, "Group Selection Commands (page 1 of 2)")
        s.screen.resize(60, 100)
        s.child.setwinsize(60, 100)
        s.wait_for("Group Selection Commands (page 1 of 1)")
        self.assertEqual(s.screen_text()[33].rstrip(), "!        Shell escape")
        s.send("q")
        s.wait_for("*** End of Groups ***")
        # The selection page owns the window changes again.
        s.screen_text()
        s.screen.reset()
        s.screen.resize(24, 80)
        s.child.setwinsize(24, 80)
        s.wait_for(MINI_SELECTION)
        self.assertIn("Group Selection (2)", s.screen_text()[0])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def shown_threads(self, s):
        """The highest thread number on the index page."""
        numbers = [int(r[:6]) for r in s.screen_text()[2:23] if r[:6].strip().isdigit()]
        return max(numbers)

    def test_mini_menu_toggles_and_is_remembered(self):
        s = self.session()
        self.assertIn(MINI_SELECTION, s.screen_text()[19])
        s.send("\r")
        s.wait_for("Subject 05")
        self.assertIn(MINI_INDEX, s.screen_text()[20])
        self.assertEqual(self.shown_threads(s), 16)
        s.send("H")
        s.wait_for("    20  ")
        rows = s.screen_text()
        self.assertFalse(any(MINI_INDEX in r for r in rows))
        self.assertEqual(self.shown_threads(s), 20)
        s.send("H")
        s.wait_for(MINI_INDEX)
        self.assertEqual(self.shown_threads(s), 16)
        # The thread page and the pager have theirs too.
        s.send("l")
        s.wait_for(MINI_THREAD)
        s.send("\r")
        s.wait_for(MINI_PAGER)
        s.send("H")
        s.wait_for("Long thread")
        s.send("\x0c")
        s.wait_for("Long thread")
        self.assertFalse(any(MINI_PAGER in r for r in s.screen_text()))
        s.send("Q")
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.box.home, ".kiv", "kivrc")) as f:
            self.assertIn("\nbeginner_level=OFF\n", f.read())
        # The next run starts without it.
        s = self.session()
        self.assertFalse(any(MINI_SELECTION in r for r in s.screen_text()))
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
