#!/usr/bin/python3
"""Catching up many groups: `kiv -c` against `kiv -Z` on the same groups.
Run by hand (not by the test suite):

    bench/kiv/catchup_bench.py [GROUPS] [KIV_BINARY]

It builds a local spool of GROUPS groups (default 100000) with one article
each and a newsrc that subscribes to all of them with nothing read, then
times `kiv -q -Z` (which loads every group and counts its unread articles)
and `kiv -q -c` (which loads every group, marks it read and writes the
newsrc), each from the same fresh newsrc.  -c does the work of -Z plus one
rewrite of the newsrc, so its time should stay within a small factor of
-Z's.  Peak memory comes from /usr/bin/time.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
import kivpty  # noqa: E402


def build_spool(box, groups):
    """Active file, one article per group, no overview files."""
    os.makedirs(box.lib, exist_ok=True)
    with open(os.path.join(box.lib, "active"), "w") as active:
        for i in range(groups):
            name = f"bench.g{i // 1000}.n{i}"
            active.write(f"{name} 0000000001 0000000001 y\n")
            path = os.path.join(box.spool, *name.split("."))
            os.makedirs(path, exist_ok=True)
            with open(os.path.join(path, "1"), "w") as f:
                f.write(f"From: a@example.org\nNewsgroups: {name}\nSubject: s{i}\n"
                        f"Date: Sun, 20 Dec 2026 03:00:00 +0000\nMessage-ID: <{i}@bench>\n\nbody\n")
    with open(os.path.join(box.lib, "newsgroups"), "w"):
        pass
    return "".join(f"bench.g{i // 1000}.n{i}:\n" for i in range(groups))


def timed(cmd, env):
    t = time.time()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, capture_output=True,
                          stdin=subprocess.DEVNULL)
    elapsed = time.time() - t
    peak_kib = int(proc.stderr.decode().strip().splitlines()[-1])
    return elapsed, peak_kib, proc.returncode


def main():
    groups = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    binary = sys.argv[2] if len(sys.argv) > 2 else kivpty.KIV
    box = kivpty.Sandbox(None)
    try:
        t = time.time()
        newsrc = build_spool(box, groups)
        print(f"{groups} groups built in {time.time() - t:.1f} s")
        env = box.env()
        path = os.path.join(box.home, ".newsrc")
        os.makedirs(os.path.join(box.home, ".kiv"), exist_ok=True)
        results = {}
        for mode in ("-Z", "-c", "-Z", "-c"):
            with open(path, "w") as f:
                f.write(newsrc)
            shutil.rmtree(os.path.join(box.home, ".kiv", ".index"), ignore_errors=True)
            elapsed, peak, status = timed([binary, "-q", mode], env)
            results.setdefault(mode, []).append(elapsed)
            print(f"kiv -q {mode}: {elapsed:.2f} s, peak {peak // 1024} MB, status {status}")
        with open(path) as f:
            caught = sum(1 for line in f if line.endswith(": 1\n"))
        print(f"caught up after -c: {caught} of {groups} groups")
        z, c = min(results["-Z"]), min(results["-c"])
        print(f"-c / -Z = {c / z:.2f}")
    finally:
        box.cleanup()


if __name__ == "__main__":
    main()
