#!/usr/bin/python3
"""Plain-copy benchmark of the object copier.

Copies a large real archive (the installed libbfd.a) and a large executable
with kestrix and with cp (the physical floor: the same bytes read and
written), a few times each, and prints the best wall time, the peak
resident memory and the ratio to cp.

    bench/kestrix/copy_bench.py [--kestrix PATH] [--runs N] [FILE...]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time


def default_inputs():
    archive = "/usr/lib/x86_64-linux-gnu/libbfd.a"
    best, size = None, 0
    for name in ("gdb", "g++-12", "cmake", "python3.11", "ld.bfd", "readelf"):
        path = shutil.which(name)
        if path:
            path = os.path.realpath(path)
            if os.path.getsize(path) > size:
                best, size = path, os.path.getsize(path)
    return [p for p in (archive, best) if p and os.path.exists(p)]


def measure(args):
    """(seconds, peak RSS in KiB, exit status) of one run.  The peak comes
    from /usr/bin/time, whose own small process is what forks the tool."""
    timer = ["/usr/bin/time", "-f", "%M"] if os.path.exists("/usr/bin/time") else []
    start = time.perf_counter()
    child = subprocess.run(timer + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           text=True)
    elapsed = time.perf_counter() - start
    peak = int(child.stderr.split()[-1]) if timer else 0
    return elapsed, peak, child.returncode


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrix", default=os.environ.get(
        "KESTRIX", os.path.join(here, "..", "..", "build", "kestrix", "kestrix")))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("files", nargs="*")
    opts = parser.parse_args()
    files = opts.files or default_inputs()
    work = tempfile.mkdtemp(prefix="kestrix-bench-")
    try:
        print("%-44s %10s %8s %10s %10s %8s %7s" % ("input", "size MiB", "tool", "best s",
                                                    "peak MiB", "MiB/s", "ratio"))
        for path in files:
            size = os.path.getsize(path)
            results = {}
            for tool, command in (("cp", ["cp", path, os.path.join(work, "out.cp")]),
                                  ("kestrix", [opts.kestrix, path, os.path.join(work, "out.kx")])):
                runs = [measure(command) for _ in range(opts.runs)]
                if any(r[2] != 0 for r in runs):
                    sys.exit("%s failed on %s" % (tool, path))
                results[tool] = (min(r[0] for r in runs), max(r[1] for r in runs))
            for tool in ("cp", "kestrix"):
                seconds, peak = results[tool]
                ratio = seconds / results["cp"][0]
                print("%-44s %10.1f %8s %10.3f %10.1f %8.0f %6.1fx" % (
                    path[-44:], size / 2**20, tool, seconds, peak / 1024,
                    size / 2**20 / seconds, ratio))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
