#!/usr/bin/python3
"""Entering a large group whose subjects are half encoded words, against
the same group in plain ASCII.  Run by hand (not by the test suite):

    bench/kiv/encoded_subjects_bench.py [ARTICLES] [KIV_BINARY] [ROUNDS]

It builds local spools of ARTICLES articles (default 100000) with
overview files: in one every subject is plain ASCII, in the second every
other subject is an encoded word, Q and B in turn, in UTF-8 and
ISO-8859-1, and the rest raw UTF-8; a third spool has every other
author's full name encoded too.  `kiv -Z` loads the group from the
overview data of each, ROUNDS times (default 11), the groups taking
turns so that a busy machine slows them alike.  For each group the best,
the median and the worst run are reported, with `cat` of the overview
file as the floor, and the cost of the encoded groups over the plain one
by the best runs and by the medians.
"""

import base64
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import kivpty  # noqa: E402


def encoded(i, text):
    if i % 4 == 1:
        return "=?UTF-8?Q?" + "".join(
            c if c.isascii() and c.isalnum() else "".join("=%02X" % b for b in c.encode())
            for c in text) + "?="
    if i % 4 == 3:
        return "=?ISO-8859-1?B?" + base64.b64encode(text.encode("latin-1")).decode() + "?="
    return text


def description(n, encode, names=False):
    lines = ["date 2026-11-01 00:00", "step 0", "body 3", "group bench.big y Big"]
    for i in range(13):
        name = encoded(i, f"Zoë Müller {i}") if encode and names else f"Zoe Muller {i}"
        lines.append(f"author a{i} {name} <a{i}@example.org>")
    for i in range(0, n, 2):
        subject = f"Café topic {i // 4}" if encode else f"Cafe topic {i // 4}"
        if encode:
            subject = encoded(i // 2, subject)
        lines.append(f"thread {subject} | a{i % 13} a{(i + 5) % 13}")
    return "\n".join(lines) + "\n"


def run_once(cmd, env):
    t = time.time()
    proc = subprocess.run(cmd, env=env, capture_output=True)
    elapsed = time.time() - t
    if proc.returncode not in (0, 2):
        raise SystemExit(f"{cmd[0]} failed ({proc.returncode}): {proc.stderr.decode()[:400]}")
    return elapsed


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    kiv = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "kiv", "kiv")
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    labels = {"plain ASCII": (False, False), "half encoded": (True, False),
              "+ names": (True, True)}
    boxes = {}
    try:
        for label, (encode, names) in labels.items():
            box = boxes[label] = kivpty.Sandbox(description(n, encode, names))
            os.makedirs(os.path.join(box.home, ".kiv"), exist_ok=True)
            with open(os.path.join(box.home, ".newsrc"), "w") as fp:
                fp.write("bench.big:\n")
        times = {label: ([], []) for label in labels}
        for _ in range(rounds):
            for label, box in boxes.items():
                env = box.env(LANG="C.UTF-8")
                overview = os.path.join(box.spool, "bench", "big", ".overview")
                for k, cmd in enumerate(([kiv, "-Z"], ["cat", overview])):
                    times[label][k].append(run_once(cmd, env))
        for label, (took, floor) in times.items():
            print(f"{label:13s}: kiv -Z best {min(took):.3f} s, median {statistics.median(took):.3f} s, "
                  f"worst {max(took):.3f} s   (floor: cat of the overview {min(floor):.3f} s)")
        plain = times["plain ASCII"][0]
        for label in ("half encoded", "+ names"):
            took = times[label][0]
            best = 100 * (min(took) - min(plain)) / min(plain)
            median = 100 * (statistics.median(took) - statistics.median(plain)) / statistics.median(plain)
            print(f"{label}: {best:+.1f}% over plain ASCII by the best runs, {median:+.1f}% by the medians")
    finally:
        for box in boxes.values():
            box.cleanup()


if __name__ == "__main__":
    main()
