"""New groups in the active file are found on the next start."""

import os
import unittest

from kivpty import KivSession, Sandbox

DESC = """
group comp.lang.c y The C language
article Arrays | dave
group misc.test y Testing
article One | alice
"""


class NewGroups(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox(DESC)
        os.mkdir(os.path.join(self.box.home, ".kiv"))   # not a first run
        self.newsrc = os.path.join(self.box.home, ".newsrc")
        with open(self.newsrc, "w") as f:
            f.write("comp.lang.c: 1\nmisc.test:\n")

    def tearDown(self):
        self.box.cleanup()

    def add_groups(self, *names):
        with open(os.path.join(self.box.lib, "active"), "a") as f:
            for name in names:
                f.write(f"{name} 0 1 y\n")

    def start(self, answers=(), **env):
        """Starts kiv, answers the new-group prompts, quits; returns the prompts seen."""
        s = KivSession(env=self.box.env(**env))
        try:
            seen = []
            for question, key in answers:
                s.wait_for(question)
                seen.append(question)
                s.send(key)
            s.wait_for("Group Selection (")
            s.send("Q")
            self.assertEqual(s.wait_exit(), 0)
            return seen
        finally:
            s.close()

    def test_autosubscribe_and_prompt(self):
        self.start()
        self.add_groups("comp.lang.rust", "comp.os.linux", "alt.new")
        self.start([("Subscribe to new group alt.new (y/n/q) [n]: ", "y"),
                    ("Subscribe to new group comp.os.linux (y/n/q) [n]: ", "n")],
                   AUTOSUBSCRIBE="comp.*,!comp.os.*")
        with open(self.newsrc) as f:
            self.assertEqual(f.read(),
                             "comp.lang.c: 1\nmisc.test:\nalt.new:\ncomp.lang.rust:\n")
        # Known now: the next start asks nothing.
        self.start()

    def test_autounsubscribe_passes_over_everything_else(self):
        self.start()
        self.add_groups("comp.lang.go", "misc.other")
        self.start(AUTOSUBSCRIBE="comp.*", AUTOUNSUBSCRIBE="*")
        with open(self.newsrc) as f:
            self.assertEqual(f.read(), "comp.lang.c: 1\nmisc.test:\ncomp.lang.go:\n")


if __name__ == "__main__":
    unittest.main()
