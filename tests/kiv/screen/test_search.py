"""Searches in the real program: group names and descriptions on the
selection page, thread subjects on the index page and authors, forwards
and backwards with wrap; the body search with its progress count and its
abort question; the pager's text search, which starts behind the page
shown.  "No match" leaves the cursor and the article where they were."""

import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home, spool_articles
import innserver

FILLER = "\n".join(f"filler line {n}" for n in range(1, 61))

DESC = f"""
author alice Alice Marsh <alice@example.org>
author carol Carol Ray <carol@example.org>
group comp.lang.c y The C language
article Pointer arithmetic | alice
article Arrays and pointers | bob
article Linkage | carol
article Pointer casts | dave
group misc.test y Testing
article One | bob
group alt.lang.basic y Old languages
article Goto | eve
group big.group y Many articles
body 4
""" + "".join(f"article Topic {n} | bob\n" for n in range(1, 25)) + """
text
the needle is here
end
article Topic 25 | carol
text
first page marker
""" + FILLER + """
marker again on a later page
end
article Long one | alice
"""

NEWSRC = "comp.lang.c:\nmisc.test:\nalt.lang.basic:\nbig.group:\n"


class SearchSteps:
    def start(self, args=(), env=None):
        prepare_home(self.box, NEWSRC)
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write("draw_arrow=ON\nbeginner_level=OFF\n")
        self.s = KivSession(list(args), env=env, sandbox=self.box)
        self.addCleanup(self.s.close)
        self.s.wait_for("*** End of Groups ***", timeout=15)

    def arrow_row(self):
        rows = [i for i, row in enumerate(self.s.screen_text()) if row.startswith("->")]
        self.assertEqual(len(rows), 1, "\n".join(self.s.screen_text()))
        return rows[0]

    def search(self, key, answer, prompt):
        """Types key, waits for the prompt and answers; then waits until the
        prompt has gone (the search has run)."""
        s = self.s
        s.send(key)
        s.wait_for(prompt)
        s.send(answer + "\r")
        for _ in range(50):
            if not any(prompt in row for row in s.screen_text()):
                return
            s._pump(0.05)
        self.fail(f"prompt {prompt!r} stayed")

    def message(self):
        return self.s.screen_text()[-1].strip()

    def enter_first_group(self):
        self.s.send("\r")
        self.s.wait_for("*** End of Articles ***", timeout=15)

    def enter_big_group(self):
        s = self.s
        s.send("4")
        s.wait_for("Select group")
        s.send("\r")
        s.wait_for("big.group (26T", timeout=15)
        s.wait_for("Topic 19")


class Searches(unittest.TestCase, SearchSteps):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        self.start()

    def test_group_search(self):
        # Rows 2.. are comp.lang.c, misc.test, alt.lang.basic, big.group.
        self.assertEqual(self.arrow_row(), 2)
        steps = [
            ("/", "LANG", "Search forwards []> ", 4),            # case ignored, wraps later
            ("/", "", "Search forwards [LANG]> ", 2),            # remembered, wraps to the top
            ("?", "", "Search backwards [LANG]> ", 4),           # backwards wraps to the end
            ("/", "old lang", "Search forwards [LANG]> ", 4),    # the description is searched
            ("/", "zebra", "Search forwards [old lang]> ", 4),   # no match: the cursor stays
        ]
        for key, answer, prompt, row in steps:
            with self.subTest(answer=answer, prompt=prompt):
                self.search(key, answer, prompt)
                self.assertEqual(self.arrow_row(), row)
        self.assertEqual(self.message(), "No match")
        # Only the current group matches: the cursor stays, the line is cleared.
        self.search("/", "basic", "Search forwards [zebra]> ")
        self.assertEqual(self.arrow_row(), 4)
        self.assertEqual(self.message(), "")

    def test_subject_search(self):
        self.enter_first_group()
        # Threads: Pointer arithmetic, Arrays and pointers, Linkage, Pointer casts.
        steps = [
            ("/", "POINTER", "Search forwards []> ", 3),
            ("/", "", "Search forwards [POINTER]> ", 5),
            ("/", "", "Search forwards [POINTER]> ", 2),   # wraps to the first thread
            ("?", "", "Search backwards [POINTER]> ", 5),  # and backwards to the last
            ("?", "link", "Search backwards [POINTER]> ", 4),
            ("/", "nowhere", "Search forwards [link]> ", 4),
        ]
        for key, answer, prompt, row in steps:
            with self.subTest(answer=answer, prompt=prompt):
                self.search(key, answer, prompt)
                self.assertEqual(self.arrow_row(), row)
        self.assertEqual(self.message(), "No match")

    def test_author_search(self):
        s = self.s
        self.enter_first_group()
        s.send("$")            # the last thread (dave's); forwards wraps to the first root
        self.search("a", "ALICE MARSH", "Author search forwards []> ")
        s.wait_for("Pointer arithmetic")
        self.assertIn("Alice Marsh", s.screen_text()[2] + s.screen_text()[1] + s.screen_text()[0])
        s.send("q")
        s.wait_for("*** End of Articles ***")
        self.assertEqual(self.arrow_row(), 2)
        # Backwards from the first thread wraps to the last one.
        self.search("A", "dave@", "Author search backwards [ALICE MARSH]> ")
        s.wait_for("Pointer casts")
        s.send("q")
        s.wait_for("*** End of Articles ***")
        self.assertEqual(self.arrow_row(), 5)
        self.search("a", "nobody", "Author search forwards [dave@]> ")
        self.assertEqual(self.message(), "No match")
        self.assertEqual(self.arrow_row(), 5)

    def test_body_search_progress_and_abort(self):
        s = self.s
        self.enter_big_group()
        start = len(s.raw)
        self.search("B", "absent text", "Search body []> ")
        s.wait_for("No match")
        out = bytes(s.raw[start:])
        self.assertIn(b"Searching ('q' to abort)...    ", out)
        self.assertIn(b"\b\b\b\b  10", out)
        self.assertIn(b"\b\b\b\b  20", out)
        self.assertEqual(self.arrow_row(), 2)
        # A q waiting while the search runs asks; y ends the search.
        s.send("B")
        s.wait_for("Search body [absent text]> ")
        s.send("\rq")
        s.wait_for("Do you want to abort searching? (y/n): ")
        s.send("y")
        s.wait_for("Topic 19")
        self.assertEqual(self.arrow_row(), 2)
        # Found: the pager opens the article.
        self.search("B", "NEEDLE", "Search body [absent text]> ")
        s.wait_for("Topic 25")
        s.wait_for("the needle is here")

    def test_pager_search(self):
        s = self.s
        self.enter_big_group()
        s.send("$")
        s.send("\r")
        s.wait_for("first page marker")
        s.wait_for("--More--")
        self.assertNotIn("filler line 30", "\n".join(s.screen_text()))
        # The match on the page shown is passed over.
        self.search("/", "MARKER", "Search forwards []> ")
        s.wait_for("marker again on a later page")
        screen = "\n".join(s.screen_text())
        self.assertNotIn("first page marker", screen)
        # No match: the page stays and the next page follows on from it.
        self.search("/", "first page", "Search forwards [MARKER]> ")
        self.assertEqual(self.message(), "No match")
        self.assertIn("marker again on a later page", "\n".join(s.screen_text()))
        s.send("b")
        s.wait_for("filler line")
        self.assertNotIn("marker again on a later page", "\n".join(s.screen_text()))


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase, SearchSteps):
    """The searches that ask the server: whether an author's article is
    still there, and every article's body."""

    @classmethod
    def setUpClass(cls):
        spool = Sandbox(DESC)
        try:
            cls.server = innserver.InnServer([(g, "y") for g in
                                              ("comp.lang.c", "misc.test", "alt.lang.basic", "big.group")])
            cls.server.feed(spool_articles(spool))
        finally:
            spool.cleanup()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_author_and_body_search(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        self.start(["-r"], self.box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}"))
        s = self.s
        self.enter_big_group()
        self.search("a", "carol", "Author search forwards []> ")
        s.wait_for("Topic 25")
        s.send("q")
        s.wait_for("*** End of Articles ***")
        # From Topic 25 round the whole group back to it, tested last.
        start = len(s.raw)
        self.search("B", "NEEDLE", "Search body []> ")
        s.wait_for("the needle is here")
        self.assertIn(b"\b\b\b\b  20", bytes(s.raw[start:]))


if __name__ == "__main__":
    unittest.main()
