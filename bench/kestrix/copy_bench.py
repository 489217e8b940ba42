#!/usr/bin/python3
"""Plain-copy benchmark of the object copier.

Copies large real archives (the installed libbfd.a, libcrypto.a and
libstdc++.a) and a large executable with kestrix, with cp (the physical
floor: the same bytes read and written) and with a minimal libbfd copy loop
(archive_floor.cpp, built here), for an archive also the loop's member
copies alone with nothing written ("members": no copy through the library
can be faster), a few times each in one run, and prints the median, fastest
and slowest wall time, the peak resident memory and the ratio of the
medians to cp and to the loop.  --baseline adds another build of kestrix,
run in the same rounds.

    bench/kestrix/copy_bench.py [--kestrix PATH] [--baseline PATH] [--runs N] [FILE...]
"""

import argparse
import os
import statistics
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def default_kestrix():
    return os.environ.get("KESTRIX", os.path.join(HERE, "..", "..", "build", "kestrix", "kestrix"))


def default_inputs():
    archives = ["/usr/lib/x86_64-linux-gnu/libbfd.a", "/usr/lib/x86_64-linux-gnu/libcrypto.a",
                "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a"]
    best, size = None, 0
    for name in ("gdb", "g++-12", "cmake", "python3.11", "ld.bfd", "readelf"):
        path = shutil.which(name)
        if path:
            path = os.path.realpath(path)
            if os.path.getsize(path) > size:
                best, size = path, os.path.getsize(path)
    return [p for p in archives + [best] if p and os.path.exists(p)]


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


def build_floor(work):
    """The minimal libbfd copy loop, built in WORK; None when it cannot be."""
    floor = os.path.join(work, "archive_floor")
    built = subprocess.run(["g++", "-O2", "-DHAVE_DECL_BASENAME=1",
                            os.path.join(HERE, "archive_floor.cpp"), "-lbfd", "-o", floor])
    return floor if built.returncode == 0 else None


def run_tools(tools, runs):
    """{tool: (median, fastest, slowest, peak KiB)} of RUNS runs of each command;
    a tool that fails is left out.  The runs are interleaved, one of each
    tool per round, so that a change in the machine's load falls on every
    tool alike."""
    times = {tool: [] for tool, _ in tools}
    for _ in range(runs):
        for tool, command in tools:
            times[tool].append(measure(command))
    results = {}
    for tool, _ in tools:
        if any(r[2] != 0 for r in times[tool]):
            continue
        seconds = [r[0] for r in times[tool]]
        results[tool] = (statistics.median(seconds), min(seconds), max(seconds),
                         max(r[1] for r in times[tool]))
    return results


HEADER = "%-44s %8s %10s %8s %17s %9s %7s %7s" % ("input", "MiB", "tool", "median s",
                                                  "min-max s", "peak MiB", "/cp", "/floor")


def print_rows(label, size, tools, results):
    for tool, _ in tools:
        if tool not in results:
            print("%-44s %8.1f %10s %17s" % (label[-44:], size / 2**20, tool, "(failed)"))
            continue
        median, fastest, slowest, peak = results[tool]
        ratios = []
        for base in ("cp", "floor"):
            ratios.append("%6.2fx" % (median / results[base][0]) if base in results else
                          "%7s" % "-")
        print("%-44s %8.1f %10s %8.3f %8.3f-%-8.3f %9.1f %s %s" % (
            label[-44:], size / 2**20, tool, median, fastest, slowest, peak / 1024, *ratios))


def copy_rows(kestrix, files, runs, work, floor, baseline=None):
    """Prints the lines of the plain copies of FILES."""
    for path in files:
        size = os.path.getsize(path)
        tools = [("cp", ["cp", path, os.path.join(work, "out.cp")])]
        if floor:
            tools.append(("floor", [floor, path, os.path.join(work, "out.fl")]))
            if open(path, "rb").read(8) == b"!<arch>\n":
                # The member copies alone, with no archive read or written.
                tools.append(("members", [floor, "-m", path]))
        tools.append(("kestrix", [kestrix, path, os.path.join(work, "out.kx")]))
        if baseline:
            tools.append(("baseline", [baseline, path, os.path.join(work, "out.bl")]))
        results = run_tools(tools, runs)
        if "kestrix" not in results or "cp" not in results:
            sys.exit("the copy of %s failed" % path)
        print_rows(path, size, tools, results)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrix", default=default_kestrix())
    parser.add_argument("--baseline", help="another kestrix, run beside the first")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("files", nargs="*")
    opts = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrix-bench-")
    try:
        floor = build_floor(work)
        print(HEADER)
        copy_rows(opts.kestrix, opts.files or default_inputs(), opts.runs, work, floor,
                  opts.baseline)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
