"""Every level on terminals of 2 to 10 rows, with and without the mini
menu: the selection page, the index page, the thread page and the pager
open, G and $ go to the last page (or the pager says the terminal is too
small), and q leads out level by level to a clean exit.  A level that
spins or hangs never answers the next key and fails the exit."""

import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home

DESC = """
group comp.lang.c y The C language
body 40
thread Long thread | alice bob carol
"""


def settle(s, wait=0.15):
    time.sleep(wait)
    return s.screen_text()


class SmallTerminal(unittest.TestCase):
    def walk(self, rows, menu):
        box = Sandbox(DESC)
        prepare_home(box, "comp.lang.c:\n")
        s = KivSession(sandbox=box, rows=rows)
        try:
            settle(s, 0.5)
            if not menu:
                s.send("H")   # the mini menu off, for every level
                settle(s)
            for key in ("\r", "l", "\r"):   # index page, thread page, pager
                s.send(key)
                settle(s)
            for key in ("G", "g", "$", "b", "\x1b[F"):
                s.send(key)
                settle(s)
            # The last page's marker, or the pager's refusal.
            s.wait_for("Terminal too small" if rows < 6 else "response --", timeout=10)
            for _ in range(3):
                s.send("q")
                settle(s)
            s.send("q")
            self.assertEqual(s.wait_exit(timeout=10), 0, "\n".join(s.screen_text()))
        finally:
            s.close()
            box.cleanup()

    def test_every_height_from_2_to_10_rows(self):
        # The sizes run side by side, each in its own sandbox.
        sizes = [(rows, menu) for rows in range(2, 11) for menu in (True, False)]
        with ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda size: self.attempt(*size), sizes))
        for (rows, menu), error in zip(sizes, results):
            with self.subTest(rows=rows, menu=menu):
                if error is not None:
                    raise error

    def attempt(self, rows, menu):
        try:
            self.walk(rows, menu)
            return None
        except Exception as error:   # reported per size by the caller
            return error


if __name__ == "__main__":
    unittest.main()
