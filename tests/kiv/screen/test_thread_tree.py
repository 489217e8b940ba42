"""Threads by References on the thread page, through the real program on a
local spool and on a real news server: a table of small threads (changed
subjects, foreign reply prefixes, missing parents, an expired root, loops
and nonsense in References (read from the articles' headers), a 60-deep
chain, 200 replies to one article) with the tree each must show; the
terminal's line-drawing characters, UTF-8 box characters, and the ASCII
a terminal without line drawing gets; and reading a tree with Tab and
Space, in tree order, with the newsrc marking exactly what was read."""

import os
import re
import subprocess
import unittest

import innserver
from kivpty import KivSession, Sandbox
from kivsteps import article_file, newsrc_of, prepare_home

DEEP = "".join(f"named d{n} Deep | {'alice' if n % 2 else 'bob'} | "
               + " ".join(f"d{k}" for k in range(1, n)) + "\n" for n in range(1, 61))
WIDE = "named w0 Wide | alice\n" + "".join(f"named w{n} Re: Wide | bob | w0\n"
                                          for n in range(1, 201))

DESC = f"""
body 2
group t.changed y
named c1 Old topic | alice
named c2 New topic (was: Old topic) | bob | c1
named c3 Re: New topic (was: Old topic) | carol | c1 c2
named c4 Re: Old topic | dave | c1
group t.prefixes y
named p1 Frage | alice
named p2 AW: Frage | bob | p1
named p3 Sv: AW: Frage | carol | p1 p2
named p4 R\u00c9F: Frage | dave
group t.missing y
named m1 Question | alice
named m3 Re: Question | bob | m1 m2
named m4 Re: Question | carol | m1 m2
named m5 Re: Question | dave | m1 m2 m4
group t.expired y
named e1 Gone | alice
named e2 Re: Gone | bob | e1
named e3 Re: Gone | carol | e1
named e4 Re: Gone | dave | e1 e2
expire 1
group t.deep y
{DEEP}
group t.wide y
{WIDE}
group t.read y
named s1 Tree | alice
named s2 Re: Tree | bob | s1
named s3 Re: Tree | carol | s1
named s4 Re: Tree | dave | s1 s2
overview no
group t.loops y
named l1 Ring | alice | l2
named l2 Re: Ring | bob | l1
named l3 Re: Ring | carol | l3 l2
named l4 Re: Ring | dave | many:1000 l1
named l5 Re: Ring | eve | =notanid <broken =<> l5
"""

GROUPS = ["t.changed", "t.prefixes", "t.missing", "t.expired", "t.loops", "t.deep", "t.wide",
          "t.read"]


def addr(name):
    return f"{name}@example.org"


def deep_prefix(depth, lines=True):
    """The tree in front of a chain's row at depth (nine levels fit the
    80-column page; deeper rows keep eight and show .. for the rest)."""
    blank, corner = "  ", "└─" if lines else "`-"
    if depth == 0:
        return ""
    if depth <= 9:
        return blank * (depth - 1) + corner
    return ".." + blank * 7 + corner


# Group -> thread title and the rows of its first thread page: position,
# then the text after the line count.
TREES = {
    "t.changed": ("Thread (Old topic)", [
        (0, addr("alice")),
        (1, "├─" + addr("bob") + "  New topic (was: Old topic)"),
        (2, "│ └─" + addr("carol")),
        (3, "└─" + addr("dave"))]),
    "t.prefixes": ("Thread (Frage)", [
        (0, addr("alice")),
        (1, "├─" + addr("bob")),
        (2, "│ └─" + addr("carol")),
        (3, "└─" + addr("dave"))]),
    "t.missing": ("Thread (Question)", [
        (0, addr("alice")),
        (1, "├─" + addr("bob")),
        (2, "└─" + addr("carol")),
        (3, "  └─" + addr("dave"))]),
    "t.expired": ("Thread (Gone)", [
        (0, "├─" + addr("bob")),
        (1, "│ └─" + addr("dave")),
        (2, "└─" + addr("carol"))]),
    "t.loops": ("Thread (Ring)", [
        (0, addr("alice")),
        (1, "├─" + addr("bob")),
        (2, "│ └─" + addr("carol")),
        (3, "├─" + addr("dave")),
        (4, "└─" + addr("eve"))]),
    "t.deep": ("Thread (Deep)", [
        (n, deep_prefix(n) + addr("alice" if n % 2 == 0 else "bob")) for n in range(16)]),
    "t.wide": ("Thread (Wide)", [(0, addr("alice"))] + [(n, "├─" + addr("bob"))
                                                         for n in range(1, 16)]),
    "t.read": ("Thread (Tree)", [
        (0, addr("alice")),
        (1, "├─" + addr("bob")),
        (2, "│ └─" + addr("dave")),
        (3, "└─" + addr("carol"))]),
}

# Group -> articles in its first thread (all of the group's).
ARTICLES = {"t.changed": 4, "t.prefixes": 4, "t.missing": 4, "t.expired": 3, "t.loops": 5,
            "t.deep": 60, "t.wide": 201, "t.read": 4}

ROW = re.compile(r"^ {2}( {0,3}\d+)  [+ ]  \[ +\d+\]  (.*)$")


def thread_rows(s):
    """Position -> text of the rows on the thread page."""
    rows = {}
    for row in s.screen_text()[2:]:
        m = ROW.match(row)
        if m:
            rows[int(m.group(1))] = m.group(2).rstrip()
    return rows


class TreeChecks:
    """The checks, run on a local spool and on the news server."""

    def session(self, term="xterm", env=None):
        s = KivSession(self.args, env=env or self.env, sandbox=self.box, term=term)
        # The emulator keeps the alternate character set only outside UTF-8
        # (the locale of these runs is C).
        s.stream.use_utf8 = False
        self.addCleanup(s.close)
        s.wait_for("Group Selection (")
        return s

    def enter(self, s, group):
        s.send("g")
        s.wait_for("Goto newsgroup")
        s.send(group + "\r")                 # the cursor goes to the group ...
        s.send("\r")                         # ... which is entered
        s.wait_for(group + " (")
        s.wait_for("*** End of Articles ***")

    def test_trees_on_the_thread_page(self):
        s = self.session()
        for group, (title, rows) in TREES.items():
            with self.subTest(group=group):
                self.enter(s, group)
                # The index page counts the unread articles of the whole tree.
                m = re.match(r"^ +1  \+ (\d+)", s.screen_text()[2])
                self.assertIsNotNone(m, s.screen_text()[2])
                self.assertEqual(int(m.group(1)), ARTICLES[group])
                s.send("l")                  # the first unread, the root, on the first page
                s.wait_for(title)
                s.wait_for(rows[-1][1])
                shown = thread_rows(s)
                self.assertEqual([(p, shown.get(p)) for p, _ in rows], rows,
                                 "\n".join(s.screen_text()))
                if group in ("t.deep", "t.wide"):
                    s.send("$")              # the last page
                    s.wait_for("*** End of Thread ***")
                    shown = thread_rows(s)
                    last = max(shown)
                    self.assertEqual(last, 59 if group == "t.deep" else 200)
                    if group == "t.deep":
                        expect = deep_prefix(59) + addr("bob")
                    else:
                        expect = "└─" + addr("bob")
                    self.assertEqual(shown[last], expect)
                s.send("q")
                s.wait_for("*** End of Articles ***")
                s.send("q")
                s.wait_for("Group Selection (")
        # The tree went out in the alternate character set of the terminal.
        self.assertIn(b"\x1b(0tq\x1b(B", bytes(s.raw))

    def test_ascii_and_utf8_trees(self):
        # The terminal of the other tests without its alternate characters
        # gets ASCII; a UTF-8 locale gets box characters.
        db = os.path.join(self.box.root, "terminfo")
        source = os.path.join(self.box.root, "nolines.src")
        with open(source, "w") as f:
            f.write("kiv-nolines|xterm without line drawing,\n"
                    "\tacsc@, smacs@, rmacs@, use=xterm,\n")
        subprocess.run(["tic", "-o", db, source], check=True, capture_output=True)
        cases = [("kiv-nolines", dict(self.env, TERMINFO=db), False, "+-", "| `-"),
                 ("kiv-nolines", dict(self.env, TERMINFO=db, LANG="C.UTF-8"), True, "├─", "│ └─")]
        for term, env, utf8, tee, corner in cases:
            with self.subTest(env=env.get("LANG")):
                s = self.session(term=term, env=env)
                s.stream.use_utf8 = utf8
                self.enter(s, "t.changed")
                s.send("l")
                s.wait_for("Thread (Old topic)")
                s.wait_for(addr("dave"))
                shown = thread_rows(s)
                self.assertEqual(shown[1], tee + addr("bob") + "  New topic (was: Old topic)")
                self.assertEqual(shown[2], corner + addr("carol"))
                self.assertNotIn(b"\x1b(0", bytes(s.raw))
                self.assertEqual(utf8, "├─".encode() in bytes(s.raw))
                s.close()

    def test_tab_reads_in_tree_order_and_the_newsrc_keeps_it(self):
        s = self.session()
        self.enter(s, "t.read")
        # Tab from the index opens the root; each Tab the next unread in
        # the tree: 2, then its reply 4, which came after 3.
        for author, place in (("alice", "3 Responses"), ("bob", "Respno   1 of   3"),
                              ("dave", "Respno   2 of   3")):
            s.send("\t")
            s.wait_for(place)
            self.assertIn(addr(author), "\n".join(s.screen_text()[:5]))
        s.send("q")
        s.wait_for("*** End of Articles ***")
        s.send("q")
        s.wait_for("Group Selection (")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn("t.read: 1-2,4\n", newsrc_of(self.box))

    def test_space_reads_every_article_once(self):
        s = self.session()
        self.enter(s, "t.read")
        s.send("\r")                          # the root
        s.wait_for("3 Responses")
        seen = [addr("alice")]
        for place in ("Respno   1 of   3", "Respno   2 of   3", "Respno   3 of   3"):
            s.send(" ")
            s.wait_for(place)
            top = "\n".join(s.screen_text()[:5])
            seen += [addr(a) for a in ("bob", "dave", "carol") if addr(a) in top]
        self.assertEqual(seen, [addr(a) for a in ("alice", "bob", "dave", "carol")])
        s.send(" ")                           # past the last article: the index
        s.wait_for("*** End of Articles ***")
        s.send("q")
        s.wait_for("Group Selection (")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn("t.read: 1-4\n", newsrc_of(self.box))


class LocalSpool(TreeChecks, unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "".join(f"{g}:\n" for g in GROUPS))
        self.env = self.box.env()
        self.args = []


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(TreeChecks, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.spool = Sandbox(DESC)
        cls.server = innserver.InnServer([(g, "y") for g in GROUPS])
        cls.server.feed([open(article_file(cls.spool, g, number), "rb").read()
                         for g in GROUPS for number, _, _ in cls.spool.articles[g]])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.spool.cleanup()

    def setUp(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "".join(f"{g}:\n" for g in GROUPS))
        self.env = self.box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}")
        self.args = ["-r"]


if __name__ == "__main__":
    unittest.main()
