"""Kill and auto-select rules in the real program, on a generated spool and
on a news server: a rule made with Ctrl-K from the current article hides
the matching articles (kill_level 1) or marks them read (kill_level 0) at
once and on the next start, an auto-select rule marks articles hot, and
the menu's edit path takes rules away again."""

import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import newsrc_of, prepare_home, spool_articles
import innserver

DESC = """
author alice Alice Marsh <alice@example.org>
author bob Bob Stone <bob@example.org>
group comp.lang.c y The C language
article Buy cheap watches | bob
article Pointer arithmetic | alice
article Buy more watches | carol
article Linkage | alice
article Watches, again | bob
group misc.test y Testing
article Buy watches here too | dave
"""

HEADER = ("# 1st line  1=(Subject: only)  2=(From: only)  3=(Subject: & From:)\n"
          "#           K=(kill) H=(auto-selection)\n"
          "# 2nd line  0=(kill on all newsgroups)  >0=(kill on specific newsgroup)\n")
CLC_KEY = "1656650723"   # the key of the name comp.lang.c

CTRL_K = "\x0b"


def rows_from(screen, first=2):
    rows = []
    for row in screen[first:]:
        if not row.strip():
            break
        rows.append(row.rstrip())
    return rows


class KillChecks:
    """Checks shared by the spool and the server cases; self.session() gives
    a session on the selection page, self.box the sandbox."""

    def kill_file(self):
        with open(os.path.join(self.box.home, ".kiv", "kill")) as f:
            return f.read()

    def enter_group(self, s):
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)

    def menu(self, s, keys):
        """Ctrl-K on the current thread, then each answer in turn, waiting
        for the help line of the question it answers."""
        s.send(CTRL_K)
        s.wait_for("Kill / Auto-select Article Menu")
        for wait, key in keys:
            s.wait_for(wait)
            s.send(key)

    def quit(self, s):
        s.send("q")
        s.wait_for("Group Selection")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def check_subject_rule_hides(self):
        s = self.session()
        self.enter_group(s)
        self.menu(s, [("Choose kill", "\r"), ("Enter text pattern", "watches\r"),
                      ("Select where", "\r"), ("Kill/auto-select only", "\r"),
                      ("q)uit e)dit s)ave", "s")])
        s.wait_for("(3T 3A 2K 0H")   # the index page again, two killed
        self.assertEqual(rows_from(s.screen_text()),
                         ["     1  +    Pointer arithmetic                              Alice Marsh",
                          "     2  +    Linkage                                         Alice Marsh",
                          "     3  +    Watches, again                                  Bob Stone"])
        self.quit(s)
        self.assertEqual(self.kill_file(),
                         HEADER + f"#\n# 001 KILL\n1\tK\n{CLC_KEY}\n*watches*\n")
        self.assertEqual(os.stat(os.path.join(self.box.home, ".kiv", "kill")).st_mode & 0o777, 0o600)
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1,3\nmisc.test:\n")
        # The next start reads the rule; it holds in its own group only.
        s = self.session()
        s.wait_for("*** End of Groups ***")
        self.enter_group(s)
        s.wait_for("(3T 3A 2K 0H")
        self.assertEqual(len(rows_from(s.screen_text())), 3)
        s.send("n")        # the next group: misc.test, untouched
        s.wait_for("misc.test (1T 1A 0K 0H")
        self.quit(s)

    def check_author_rule_marks_read_at_level_0(self):
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write("kill_level=0\nshow_only_unread=OFF\n")
        s = self.session()
        self.enter_group(s)
        # No text: the subject question answered No, the author question Yes
        # (offered first), then all groups.
        self.menu(s, [("Choose kill", "\r"), ("Enter text pattern", "\r"),
                      ("Subject: line to add", " \r"), ("From: line to add", "\r"),
                      ("Kill/auto-select only", " \r"), ("q)uit e)dit s)ave", "\r")])
        s.wait_for("(5T 5A 2K 0H")
        rows = rows_from(s.screen_text())
        self.assertEqual([r[5:13] for r in rows], ["1       ", "2  +    ", "3  +    ", "4  +    ",
                                                   "5       "])
        self.quit(s)
        self.assertEqual(self.kill_file(),
                         HEADER + "#\n# 001 KILL\n2\tK\n0\n*bob@example.org (Bob Stone)*\n")
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1,5\nmisc.test:\n")

    def check_hot_rule(self):
        s = self.session()
        self.enter_group(s)
        self.menu(s, [("Choose kill", " \r"), ("Enter text pattern", "Alice\r"),
                      ("Select where", " \r"), ("Kill/auto-select only", "\r"),
                      ("q)uit e)dit s)ave", "s")])
        s.wait_for("(5T 5A 0K 2H")
        rows = rows_from(s.screen_text())
        # Alice wrote threads 2 and 4 (rows that show her name).
        self.assertEqual([r[8] for r in rows], ["+", "*", "+", "*", "+"])
        self.quit(s)
        self.assertEqual(self.kill_file(),
                         HEADER + f"#\n# 001 HOT\n2\tH\n{CLC_KEY}\n*Alice*\n")
        # Hot, not read: the newsrc keeps every article unread.
        self.assertEqual(newsrc_of(self.box), "comp.lang.c:\nmisc.test:\n")

    def check_unkill_through_the_editor(self, from_pager=False):
        editor = os.path.join(self.box.root, "edit.sh")
        with open(editor, "w") as f:
            f.write('#!/bin/sh\nfor f; do :; done\nprintf "# no rules left\\n" > "$f"\n')
        os.chmod(editor, 0o755)
        with open(os.path.join(self.box.home, ".kiv", "kill"), "w") as f:
            f.write(HEADER + "1\tK\n0\n*watches*\n")
        os.chmod(os.path.join(self.box.home, ".kiv", "kill"), 0o600)
        s = self.session(env=self.env(EDITOR=editor, VISUAL=None))
        self.enter_group(s)
        s.wait_for("(3T 3A 2K 0H")
        if from_pager:
            s.send("\r")
            s.wait_for("Pointer arithmetic")
        self.menu(s, [("Choose kill", "\r"), ("Enter text pattern", "\r"),
                      ("Subject: line to add", "\r"), ("From: line to add", "\r"),
                      ("Kill/auto-select only", "\r"), ("q)uit e)dit s)ave", "e")])
        if from_pager:
            s.wait_for("Thread ")
            s.send("q")
        # Every article back (but the one just read, while only unread ones show).
        shown = 4 if from_pager else 5
        s.wait_for(f"({shown}T {shown}A 0K 0H")
        self.assertEqual(len(rows_from(s.screen_text())), shown)
        self.quit(s)
        self.assertEqual(self.kill_file(), "# no rules left\n")
        expected = "comp.lang.c: 2\nmisc.test:\n" if from_pager else "comp.lang.c:\nmisc.test:\n"
        self.assertEqual(newsrc_of(self.box), expected)


class LocalSpool(unittest.TestCase, KillChecks):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def env(self, **extra):
        return self.box.env(**extra)

    def session(self, env=None):
        s = KivSession([], env=env or self.env(), sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        return s

    def test_subject_rule_hides_matching_articles(self):
        self.check_subject_rule_hides()

    def test_author_rule_marks_read_at_level_0(self):
        self.check_author_rule_marks_read_at_level_0()

    def test_hot_rule(self):
        self.check_hot_rule()

    def test_unkill_through_the_editor(self):
        self.check_unkill_through_the_editor()

    def test_rule_from_the_pager(self):
        s = self.session()
        self.enter_group(s)
        s.send("\r")
        s.wait_for("Buy cheap watches")
        self.menu(s, [("Choose kill", "\r"), ("Enter text pattern", "Buy\r"),
                      ("Select where", "\r"), ("Kill/auto-select only", "\r"),
                      ("q)uit e)dit s)ave", "s")])
        s.wait_for("Thread ")          # the pager's page again
        s.send("q")
        s.wait_for("(3T 3A 2K 0H")
        self.quit(s)
        self.assertEqual(self.kill_file(),
                         HEADER + f"#\n# 001 KILL\n1\tK\n{CLC_KEY}\n*Buy*\n")

    def test_unkill_through_the_editor_from_the_pager(self):
        self.check_unkill_through_the_editor(from_pager=True)

    def test_hot_marks_on_the_thread_page(self):
        box = Sandbox("author alice Alice Marsh <alice@example.org>\n"
                      "group comp.lang.c y C\nthread Pointers | alice bob alice\n")
        self.addCleanup(box.cleanup)
        prepare_home(box, "comp.lang.c:\n")
        with open(os.path.join(box.home, ".kiv", "kill"), "w") as f:
            f.write(HEADER + "2\tH\n0\n*Alice*\n")
        s = KivSession([], sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        s.send("\r")
        s.wait_for("(1T 3A 0K 2H")
        self.assertTrue(s.screen_text()[2].startswith("     1  * 3  Pointers"), s.screen_text()[2])
        s.send("l")
        s.wait_for("Thread (Pointers)")
        self.assertEqual([row[8] for row in rows_from(s.screen_text())], ["*", "+", "*"])
        s.send("q")
        s.wait_for("(1T 3A 0K 2H")
        self.quit(s)

    def test_corrupt_kill_file(self):
        text = HEADER + "1\tK\n0\n*watches*\n#\nbroken\n0\n*Linkage*\n"
        path = os.path.join(self.box.home, ".kiv", "kill")
        with open(path, "w") as f:
            f.write(text)
        s = self.session()
        self.assertIn(f"Corrupt kill file {path}", bytes(s.raw).decode("latin-1"))
        self.enter_group(s)
        s.wait_for("(3T 3A 2K 0H")   # the rule before the fault holds
        self.menu(s, [("Choose kill", "\r"), ("Enter text pattern", "Pointer\r"),
                      ("Select where", "\r"), ("Kill/auto-select only", " \r"),
                      ("q)uit e)dit s)ave", "s")])
        s.wait_for("(2T 2A 3K 0H")
        self.quit(s)
        # The new rule is saved; what could not be read is still there.
        self.assertEqual(self.kill_file(),
                         HEADER + "#\n# 001 KILL\n1\tK\n0\n*watches*\n"
                         "#\n# 002 KILL\n1\tK\n0\n*Pointer*\n"
                         "broken\n0\n*Linkage*\n")


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(unittest.TestCase, KillChecks):
    @classmethod
    def setUpClass(cls):
        spool = Sandbox(DESC)
        try:
            cls.server = innserver.InnServer([("comp.lang.c", "y"), ("misc.test", "y")])
            cls.server.feed(spool_articles(spool))
        finally:
            spool.cleanup()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.box = Sandbox(None)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")

    def env(self, **extra):
        return self.box.env(NNTPSERVER=f"127.0.0.1:{self.server.port}", **extra)

    def session(self, env=None):
        s = KivSession(["-r"], env=env or self.env(), sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=15)
        return s

    def test_subject_rule_hides_matching_articles(self):
        self.check_subject_rule_hides()

    def test_author_rule_marks_read_at_level_0(self):
        self.check_author_rule_marks_read_at_level_0()

    def test_hot_rule(self):
        self.check_hot_rule()

    def test_unkill_through_the_editor(self):
        self.check_unkill_through_the_editor()


if __name__ == "__main__":
    unittest.main()
