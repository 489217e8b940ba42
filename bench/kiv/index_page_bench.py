#!/usr/bin/python3
"""From the key press on the selection page to the drawn index page, for a
group whose index file exists.  Run by hand (not by the test suite):

    bench/kiv/index_page_bench.py [ARTICLES] [KIV_BINARY]

Builds a local spool of ARTICLES articles (default 100000, two per thread,
no overview files) in one group, writes the group's index file with
`kiv -u`, then starts kiv in an 80x24 pseudo-terminal and times, several
times over, Return on the group until "*** End of Articles ***" is on the
screen (the page is drawn), and `q` back to the selection page.  The time
of a redraw of the page (Ctrl-L) is the floor for the drawing alone.
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))


def until(session, text, timeout=120):
    """Seconds until text is on the screen."""
    t = time.time()
    session.wait_for(text, timeout=timeout)
    return time.time() - t


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    kiv = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "kiv", "kiv")
    os.environ["KIV"] = kiv
    import kivpty  # noqa: E402  (reads KIV)

    desc = "date 2026-11-01 00:00\nstep 0\noverview no\nbody 3\ngroup bench.big y Big\n" + "".join(
        f"thread Topic {i // 2} | a{i % 13} b{i % 17}\n" for i in range(0, n, 2))
    t = time.time()
    box = kivpty.Sandbox(desc)
    print(f"spool of {n} articles built in {time.time() - t:.1f} s")
    try:
        os.makedirs(os.path.join(box.home, ".kiv"), exist_ok=True)
        with open(os.path.join(box.home, ".newsrc"), "w") as fp:
            fp.write("bench.big:\n")
        t = time.time()
        subprocess.run([kiv, "-u"], env=box.env(), capture_output=True, check=False)
        print(f"kiv -u (index file written): {time.time() - t:.2f} s")
        index_dir = os.path.join(box.home, ".kiv", ".index")
        for name in os.listdir(index_dir):
            size = os.path.getsize(os.path.join(index_dir, name))
            print(f"index file {name}: {size / 1e6:.1f} MB")

        s = kivpty.KivSession([], sandbox=box, rows=24, cols=80)
        try:
            until(s, "*** End of Groups ***")
            rows_listed = min(24 - 8, n // 2)   # list_rows with the mini menu rows
            last_row = f"{rows_listed:6d}  "
            enter, redraw = [], []
            for _ in range(5):
                s.screen.reset()
                s.send("\r")
                # The last list row is written last (then only the bar).
                enter.append(until(s, last_row))
                s.screen.reset()
                s.send("\014")
                redraw.append(until(s, last_row))
                s.screen.reset()
                s.send("q")
                until(s, "Group Selection")
            print(f"Return to drawn index page: median {statistics.median(enter):.3f} s, "
                  f"min {min(enter):.3f} s, max {max(enter):.3f} s")
            print(f"redraw of the index page (Ctrl-L): median {statistics.median(redraw):.3f} s")
            s.send("q")
            s.wait_exit(timeout=60)
        finally:
            s.close()
    finally:
        box.cleanup()


if __name__ == "__main__":
    main()
