"""`cmake --install` puts both programs and their manual pages under a
prefix, and the pages render."""

import os
import shutil
import subprocess
import tempfile
import unittest

BUILD_DIR = os.environ.get("BUILD_DIR", "build")


class Install(unittest.TestCase):
    def test_programs_and_pages_under_a_prefix(self):
        prefix = tempfile.mkdtemp(prefix="kivinstall.")
        try:
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                           check=True, stdout=subprocess.DEVNULL)
            for prog in ("kiv", "kestrix"):
                exe = os.path.join(prefix, "bin", prog)
                self.assertTrue(os.access(exe, os.X_OK), exe)
                page = os.path.join(prefix, "share", "man", "man1", prog + ".1")
                out = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                                     env=dict(os.environ, MANPAGER="cat", PAGER="cat",
                                              MANWIDTH="80"))
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertIn("NAME", out.stdout)
                self.assertIn(prog, out.stdout)
                self.assertIn("SYNOPSIS", out.stdout)
            v = subprocess.run([os.path.join(prefix, "bin", "kiv"), "-V"],
                               capture_output=True, text=True)
            self.assertIn("Version: 1.3", v.stdout + v.stderr)
        finally:
            shutil.rmtree(prefix)


if __name__ == "__main__":
    unittest.main()
