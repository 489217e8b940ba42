"""The options menu of the real program: a change that visibly changes a
page, written to the options file on leaving with a save and in force after
a restart; ESC keeps it for the run without writing; the follow-up rules of
some entries; the tilde of a path; a full disk that keeps the old file."""

import os
import shutil
import subprocess
import tempfile
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home

DESC = """
author zed Zed Zimmer <zed@example.org>
author amy Amy Adams <amy@example.org>
group comp.lang.c y The C language
article Zebra crossings | amy
article Apple pie | zed
article Mango season | amy
group misc.test y Testing
article One | zed
"""


class OptionsMenu(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.addCleanup(self.box.cleanup)
        prepare_home(self.box, "comp.lang.c:\nmisc.test:\n")
        self.rc = os.path.join(self.box.home, ".kiv", "kivrc")

    def session(self, box=None):
        s = KivSession([], sandbox=box or self.box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***")
        return s

    def options(self):
        with open(self.rc) as f:
            return f.read()

    def entry(self, s, number, keys):
        """Chooses menu entry number and types keys into it."""
        s.send(str(number)[0])
        s.wait_for(f"Enter option number> {str(number)[0]}")
        s.send(str(number)[1:] + "\r")
        s.send(keys)

    def test_descriptions_off_saved_and_in_force_after_restart(self):
        s = self.session()
        self.assertIn("The C language", s.screen_text()[2])
        s.send("M")
        s.wait_for("Options Menu")
        self.entry(s, 12, " ")
        s.wait_for("12 Show description: OFF")
        s.send("\r")
        s.send("s")                        # any other key: save and leave
        s.wait_for("*** End of Groups ***")
        self.assertNotIn("The C language", s.screen_text()[2])
        self.assertIn("\nshow_description=OFF\n", self.options())
        self.assertEqual(os.stat(self.rc).st_mode & 0o777, 0o600)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        s = self.session()
        self.assertNotIn("The C language", s.screen_text()[2])
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def index_rows(self, s):
        return [r[13:60].strip() for r in s.screen_text()[2:5]]

    def test_sorting_and_author_column_on_the_index_page(self):
        s = self.session()
        s.send("\r")
        s.wait_for("Zebra crossings")
        self.assertEqual(self.index_rows(s), ["Zebra crossings", "Apple pie", "Mango season"])
        self.assertIn("Amy Adams", s.screen_text()[2])
        s.send("M")
        s.wait_for("Options Menu")
        self.entry(s, 15, "  ")           # Date ascending -> Nothing -> Subject descending
        s.wait_for("15 Sort article by : Subject: field (descending)")
        s.send(" \r")
        s.wait_for("15 Sort article by : Subject: field (ascending)")
        self.entry(s, 13, "   \r")        # Name -> Both -> None -> Addr
        s.wait_for("13 Show author     : Addr")
        s.send("\x1b")                     # leave without writing
        s.wait_for("comp.lang.c (")
        s.wait_for("Apple pie")
        self.assertEqual(self.index_rows(s), ["Apple pie", "Mango season", "Zebra crossings"])
        self.assertIn("zed@example.org", s.screen_text()[2])
        self.assertNotIn("Zed Zimmer", s.screen_text()[2])
        self.assertFalse(os.path.exists(self.rc) and "sort_article_type=2" in self.options())
        # Quitting writes the file with the run's settings.
        s.send("Q")
        self.assertEqual(s.wait_exit(), 0)
        text = self.options()
        self.assertIn("\nsort_article_type=2\n", text)
        self.assertIn("\nshow_author=1\n", text)

    def test_arrow_rule_and_home_directory_in_paths(self):
        os.makedirs(os.path.dirname(self.rc), exist_ok=True)
        with open(self.rc, "w") as f:
            f.write("inverse_okay=OFF\ndraw_arrow=ON\n")
        s = self.session()
        s.send("M")
        s.wait_for("Options Menu")
        self.entry(s, 5, " \r")            # the bar without inverse video: inverse comes on
        self.entry(s, 16, "\x01\x0b~/x\r")
        s.wait_for("16 Save directory  : " + self.box.home + "/x")
        self.entry(s, 17, "\x01\x0b~\r")
        s.wait_for("17 Mail directory  : " + self.box.home + " ")
        s.send("\r")                       # save and leave
        s.wait_for("*** End of Groups ***")
        text = self.options()
        self.assertIn("\ninverse_okay=ON\n", text)
        self.assertIn("\ndraw_arrow=OFF\n", text)
        self.assertIn(f"\ndefault_savedir={self.box.home}/x\n", text)
        self.assertIn(f"\ndefault_maildir={self.box.home}\n", text)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_news_server_page_saved_and_read_back(self):
        """The connection's settings on the second page: each kind of entry
        edited, saved, and shown again after a restart."""
        def second_page():
            """A new run, its options menu turned to the second page; the
            session and the page's entry rows."""
            s = self.session()
            s.send("M")
            s.wait_for("> next page: the news server connection (19-25)")
            s.send(">")
            s.wait_for("Options Menu: News Server Connection")
            screen = s.screen_text()
            return s, [screen[r].rstrip() for r in (2, 4, 6, 8)]

        s, rows = second_page()
        for row, texts in zip(rows, (["19 TLS (nntps)     : OFF", "20 STARTTLS        : OFF",
                                      "21 Login at once   : OFF"],
                                     ["22 Clear password  : OFF",
                                      "23 Compression     : Except to this host"],
                                     ["24 Read time limit : 60"], ["25 Extra CA file   :"])):
            for text in texts:
                self.assertIn(text, row)
        self.entry(s, 20, " \r")
        s.wait_for("20 STARTTLS        : ON")
        self.entry(s, 23, " \r")
        s.wait_for("23 Compression     : Always")
        self.entry(s, 24, "\x01\x0b5\r")
        s.wait_for("24 Read time limit : 5 ")
        self.entry(s, 24, "\x01\x0bsoon\r")   # not a number, or out of range: kept
        self.entry(s, 24, "\x01\x0b-3\r")
        self.entry(s, 24, "\x01\x0b86401\r")
        self.entry(s, 25, "\x01\x0b~/ca.pem\r")
        s.wait_for("25 Extra CA file   : " + self.box.home + "/ca.pem")
        s.send("<")
        s.wait_for("1. Auto save")
        self.entry(s, 19, " \r")            # an entry of the other page turns to it
        s.wait_for("19 TLS (nntps)     : ON")
        s.send("s")                          # save and leave
        s.wait_for("*** End of Groups ***")
        text = self.options()
        for line in ("nntp_use_tls=ON", "nntp_use_starttls=ON", "nntp_login_at_connect=OFF",
                     "nntp_allow_clear_password=OFF", "nntp_compression=2",
                     "nntp_read_timeout_secs=5", f"nntp_ca_file={self.box.home}/ca.pem"):
            self.assertIn("\n" + line + "\n", text)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        s, rows = second_page()
        self.assertIn("19 TLS (nntps)     : ON", rows[0])
        self.assertIn("20 STARTTLS        : ON", rows[0])
        self.assertIn("23 Compression     : Always", rows[1])
        self.assertIn("24 Read time limit : 5", rows[2])
        self.assertIn("25 Extra CA file   : " + self.box.home + "/ca.pem", rows[3])
        s.send("q")
        s.wait_for("*** End of Groups ***")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"), "mounting needs root")
    def test_full_disk_keeps_the_old_file(self):
        home = tempfile.mkdtemp(prefix="kivfull.")
        self.addCleanup(shutil.rmtree, home, True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", home],
                          capture_output=True).returncode != 0:
            self.skipTest("tmpfs cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", "-l", home], capture_output=True)
        os.makedirs(os.path.join(home, ".kiv", ".index"))
        os.makedirs(os.path.join(home, ".kiv", ".mailidx"))
        for d in ("News", "Mail"):
            os.mkdir(os.path.join(home, d))
        with open(os.path.join(home, ".newsrc"), "w") as f:
            f.write("comp.lang.c:\nmisc.test:\n")
        rc = os.path.join(home, ".kiv", "kivrc")
        old = "# the user's own\nshow_description=OFF\n"
        with open(rc, "w") as f:
            f.write(old)
        # Fill the disk.
        try:
            with open(os.path.join(home, "filler"), "wb") as f:
                while True:
                    f.write(b"x" * 512)
                    f.flush()
        except OSError:
            pass
        s = KivSession([], env=self.box.env(HOME=home, KIV_HOMEDIR=home))
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        s.send("M")
        s.wait_for("Options Menu")
        s.send("\r")
        s.wait_for("Cannot write options file " + rc)
        s.send("q")
        s.wait_exit(timeout=20)
        with open(rc) as f:
            self.assertEqual(f.read(), old)
        self.assertFalse([n for n in os.listdir(os.path.join(home, ".kiv")) if n.startswith("kivrc.")])


if __name__ == "__main__":
    unittest.main()
