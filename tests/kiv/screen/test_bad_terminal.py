"""kiv refuses terminals it cannot drive: no TERM, an unknown TERM, and a
description that lacks one of the capabilities it needs; each gives its
message, then "Screen initialization failed", with exit status 1."""

import os
import shutil
import subprocess
import tempfile
import unittest

from kivpty import KivSession, Sandbox

DESC = "group misc.test y Testing\narticle hello | ann\n"

# A plain description with every capability kiv needs; each case removes one.
FULL = ("kivtest-{name}|test terminal,\n\tcols#80, lines#24,\n"
        "\tclear=\\E[H\\E[2J, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"
        "\tsmso=\\E[7m, rmso=\\E[27m,\n")


class BadTerminal(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        self.terminfo = tempfile.mkdtemp(prefix="kivterminfo.")

    def tearDown(self):
        self.box.cleanup()
        shutil.rmtree(self.terminfo, ignore_errors=True)

    def run_kiv(self, term, **env):
        s = KivSession([], env=self.box.env(**env), term=term)
        try:
            status = s.wait_exit(timeout=15)
            text = "\n".join(s.screen_text())
        finally:
            s.close()
        return status, text

    def test_missing_and_unknown_term(self):
        for term, message in ((None, "kiv: TERM variable must be set to use screen capabilities"),
                              ("no-such-terminal", "kiv: Can't get entry for TERM")):
            status, text = self.run_kiv(term)
            self.assertEqual(status, 1, text)
            self.assertIn(message, text)
            self.assertIn("kiv: Screen initialization failed", text)

    def test_missing_capabilities(self):
        cases = [("cl", "clear=\\E[H\\E[2J, ", "kiv: Terminal must have clearscreen (cl) capability"),
                 ("cm", "cup=\\E[%i%p1%d;%p2%dH, ", "kiv: Terminal must have cursor motion (cm)"),
                 ("ce", "el=\\E[K, ", "kiv: Terminal must have clear to end-of-line (ce)"),
                 ("cd", "ed=\\E[J,", "kiv: Terminal must have clear to end-of-screen (cd)")]
        for name, cap, message in cases:
            src = os.path.join(self.terminfo, name + ".src")
            with open(src, "w") as f:
                f.write(FULL.format(name=name).replace(cap, ""))
            subprocess.run(["tic", "-x", "-o", self.terminfo, src], check=True, capture_output=True)
            status, text = self.run_kiv("kivtest-" + name, TERMINFO=self.terminfo)
            self.assertEqual(status, 1, name + "\n" + text)
            self.assertIn(message, text)
            self.assertIn("kiv: Screen initialization failed", text)


if __name__ == "__main__":
    unittest.main()
