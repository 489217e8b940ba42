"""Command line, usage and version texts, KIVRC and the batch lock file."""

import os
import unittest

from kivlock import lock_path
from kivpty import KivSession, Sandbox, run_batch

DESC = """
group comp.lang.c y The C language
thread Pointers | alice bob
group misc.test y Testing
article hello | carol
"""

USAGE_FIRST = "Usage: kiv [options] [newsgroups]"


class UsageAndVersion(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)

    def tearDown(self):
        self.box.cleanup()

    def test_help_unknown_option_and_version(self):
        for args in (["-h"], ["-x"], ["-q", "-Y"]):
            status, out, err = run_batch(args, self.box)
            self.assertEqual(status, 1, args)
            lines = err.splitlines()
            self.assertRegex(lines[0], r"^kiv \S+ PL\S+ \[UNIX\] A Usenet reader\.$")
            self.assertIn(USAGE_FIRST, lines)
            self.assertIn("  -Z       return status indicating if any unread news (batch mode)", lines)
            self.assertIn("  -r       read news remotely from default NNTP server", lines)
            self.assertIn("  -f file  subscribed to newsgroups file [default=%s/.newsrc]" % self.box.home, lines)
            self.assertTrue(lines[-1].startswith("Mail bug reports/comments to "), lines[-1])
        status, out, err = run_batch(["-V"], self.box)
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^Version: \S+ PL\S+  \w{3} [ \d]\d \d{4} \d\d:\d\d:\d\d\n$")

    def test_fixed_refusals(self):
        cases = [
            (["-D", "x"], "Option not enabled. Recompile with -DDEBUG.\n"),
            (["-R"], "kiv: Option -R not yet implemented.\n"),
        ]
        for args, text in cases:
            status, out, err = run_batch(args, self.box)
            self.assertEqual((status, err), (1, text), args)

    def test_progress_lines_and_batch_reports_end_their_lines(self):
        os.makedirs(os.path.join(self.box.home, ".kiv"))
        with open(os.path.join(self.box.home, ".newsrc"), "w") as f:
            f.write("comp.lang.c:\nmisc.test:\n")
        # A batch run prints its report alone, each line ended.
        status, out, err = run_batch(["-Z"], self.box)
        self.assertEqual((status, out), (2, ""))
        status, out, err = run_batch(["-Z", "-v"], self.box)
        self.assertEqual(out, "Checking for news...\n   2 unread articles in comp.lang.c\n"
                              "   1 unread articles in misc.test\n")
        # On the way to the screen every progress line is a line of its own.
        s = KivSession([], sandbox=self.box)
        self.addCleanup(s.close)
        s.wait_for("Group Selection")
        start = bytes(s.raw).split(b"\x1b", 1)[0].decode()
        self.assertRegex(start, r"^kiv \S+ PL\S+ \[UNIX\]\r\n(\r?[A-Z][a-z]+ [^\r\n]*\.\.\.\r*\n)+$")
        self.assertNotIn("...s...", start)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def test_kivrc_words_come_before_the_command_line(self):
        # -h from KIVRC is overridden by nothing: usage, status 1.
        status, out, err = run_batch([], self.box, env=self.box.env(KIVRC="  -V  "))
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith("Version: "), err)
        # -v from KIVRC makes a batch run print its banner.
        status, out, err = run_batch(["-Z"], self.box, env=self.box.env(KIVRC="-q -v"))
        self.assertIn("kiv", err.splitlines()[0] if err else "")
        self.assertRegex(err, r"kiv \S+ PL\S+ \[UNIX\]")


class LockFile(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.lock = lock_path(self.box.home)
        os.makedirs(os.path.dirname(self.lock), exist_ok=True)
        self.saved = None
        if os.path.lexists(self.lock):
            self.skipTest("a kiv lock file exists for this user")

    def tearDown(self):
        if os.path.lexists(self.lock):
            os.unlink(self.lock)
        self.box.cleanup()

    def test_second_batch_run_reports_the_holder(self):
        import fcntl
        # A live holder keeps its lock file locked; the text it wrote is
        # shown through the control-character filter.
        with open(self.lock, "w") as f:
            f.write("  4242  Sun Dec 20 03:00:00 2026\x1b[2J\n")
            f.flush()
            fcntl.flock(f, fcntl.LOCK_EX)
            status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 1)
        self.assertIn("\nkiv: Already started pid=[4242] on Sun Dec 20 03:00:00 2026^[[2J\n", err)
        self.assertNotIn("\x1b", err)
        # The holder's lock stays.
        with open(self.lock) as f:
            self.assertEqual(f.read(), "  4242  Sun Dec 20 03:00:00 2026\x1b[2J\n")

    def test_lock_of_a_process_that_is_gone_is_taken_over(self):
        # What kill -9 leaves behind: the file, with nobody holding it.
        with open(self.lock, "w") as f:
            f.write("  4242  Sun Dec 20 03:00:00 2026\n")
        for _ in range(2):
            status, out, err = run_batch(["-u"], self.box)
            self.assertEqual(status, 0, err)
        self.assertEqual(err.count("Taking over lock file"), 0)
        self.assertFalse(os.path.lexists(self.lock))
        with open(self.lock, "w") as f:
            f.write("  4242  Sun Dec 20 03:00:00 2026\n")
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, err)
        self.assertIn("Taking over lock file " + self.lock + " from process 4242, which is gone", err)
        self.assertFalse(os.path.lexists(self.lock))

    @unittest.skipUnless(os.geteuid() == 0, "needs to give a file to another user")
    def test_lock_of_another_user_is_not_obeyed(self):
        with open(self.lock, "w") as f:
            f.write("  4242  Sun Dec 20 03:00:00 2026\n")
        os.chown(self.lock, 65534, 65534)
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 0, err)
        self.assertIn("which belongs to another user", err)
        self.assertFalse(os.path.lexists(self.lock))

    def test_planted_link_is_not_followed(self):
        target = os.path.join(self.box.root, "victim")
        os.symlink(target, self.lock)
        status, out, err = run_batch(["-u"], self.box)
        self.assertEqual(status, 1)
        self.assertFalse(os.path.exists(target))
        self.assertIn("is not a regular file", err)


if __name__ == "__main__":
    unittest.main()
