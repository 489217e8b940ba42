#!/usr/bin/python3
"""--debugging benchmark of the object copier, with the plain copies.

For each size (400, 4,000 and 20,000 units by default) generates as many C
sources (structures, enumerations, typedefs, functions with nested blocks
and locals), compiles them with stabs and links them into one relocatable
object; then copies that object with a minimal libbfd copy loop (the floor,
archive_floor.cpp), with kestrix plainly and with kestrix --debugging, a few
times each.  Prints the median, fastest and slowest wall time, the peak
resident memory, the time per unit, and the ratios of the medians to the
floor and to the plain copy.  --baseline runs another build of kestrix in
the same rounds.  The same run then prints the plain copies of
copy_bench.py: the real archives and a large executable, beside cp and the
floor.

    bench/kestrix/debugging_bench.py [--kestrix PATH] [--baseline PATH]
                                     [--units N,N,...] [--runs N] [--no-copies]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import copy_bench  # noqa: E402


def source(i):
    """One translation unit: its own types, shared header types, functions."""
    return """
#include "common.h"
struct record_%(i)d {
  int id;
  const char *name;
  struct shared_node *link;
  union { int i; double d; } value;
  unsigned flags : 5;
  enum kind_%(i)d { A_%(i)d, B_%(i)d = 7, C_%(i)d } kind;
  struct record_%(i)d *next;
  double weights[4][3];
};
typedef struct record_%(i)d record_%(i)d_t;
record_%(i)d_t table_%(i)d[8];
static int counter_%(i)d;

static int helper_%(i)d(const record_%(i)d_t *r, int depth) {
  int total = 0;
  for (int k = 0; k < depth; k++) {
    double scale = r->weights[k & 3][k %% 3];
    if (scale > 1.0) {
      int bonus = (int)scale;
      total += bonus;
    }
    total += r->id;
  }
  return total + shared_weight(r->link);
}

int entry_%(i)d(int n) {
  static int calls;
  calls++;
  counter_%(i)d += n;
  return helper_%(i)d(&table_%(i)d[n & 7], n) + calls;
}
""" % {"i": i}


COMMON_H = """
struct shared_node { struct shared_node *next; int weight; char tag[16]; };
typedef struct shared_node node_t;
static inline int shared_weight(const node_t *n) { return n ? n->weight : 0; }
"""


def stab_sizes(path):
    with open(path, "rb") as f:
        elf = ELFFile(f)
        sizes = []
        for name in (".stab", ".stabstr"):
            sec = elf.get_section_by_name(name)
            sizes.append(sec["sh_size"] if sec is not None else 0)
        return sizes


def build_input(work, units):
    """A relocatable object of UNITS stab units, linked with ld -r."""
    here = os.path.join(work, "u%d" % units)
    os.mkdir(here)
    with open(os.path.join(here, "common.h"), "w") as f:
        f.write(COMMON_H)
    objects, jobs = [], []
    parallel = max(1, min(8, (os.cpu_count() or 2) // 2))
    for i in range(units):
        src = os.path.join(here, "unit%d.c" % i)
        with open(src, "w") as f:
            f.write(source(i))
        objects.append(src[:-2] + ".o")
        jobs.append(subprocess.Popen(["gcc", "-gstabs", "-O0", "-c", src, "-o", objects[-1]],
                                     stderr=subprocess.DEVNULL))
        if len(jobs) >= parallel:
            for j in jobs:
                j.wait()
            jobs = []
    for j in jobs:
        j.wait()
    big = os.path.join(work, "big%d.o" % units)
    # The list of objects goes through a response file: 20,000 names are
    # longer than a command line may be.
    listing = os.path.join(here, "objects")
    with open(listing, "w") as f:
        f.write("\n".join(objects))
    subprocess.run(["ld", "-r", "-o", big, "@" + listing], check=True)
    shutil.rmtree(here)
    return big


def debugging_rows(kestrix, work, floor, units, runs, baseline=None):
    big = build_input(work, units)
    size = os.path.getsize(big)
    tools = []
    if floor:
        tools.append(("floor", [floor, big, os.path.join(work, "out.fl")]))
    tools.append(("plain", [kestrix, big, os.path.join(work, "out.plain")]))
    tools.append(("debugging", [kestrix, "--debugging", big, os.path.join(work, "out.dbg")]))
    if baseline:
        # The other build in the same rounds, so that both meet the same load.
        tools.append(("bl-plain", [baseline, big, os.path.join(work, "out.blp")]))
        tools.append(("bl-debug", [baseline, "--debugging", big,
                                   os.path.join(work, "out.bld")]))
    results = copy_bench.run_tools(tools, runs)
    for tool in ("plain", "debugging"):
        if tool not in results:
            sys.exit("kestrix %s failed on %d units" % (tool, units))
    label = "%d units, .stab %.1f MiB" % (units, stab_sizes(big)[0] / 2**20)
    for tool, _ in tools:
        if tool not in results:
            print("%-30s %6.1f %10s %17s" % (label, size / 2**20, tool, "(failed)"))
            continue
        median, fastest, slowest, peak = results[tool]
        plain = "bl-plain" if tool.startswith("bl-") and "bl-plain" in results else "plain"
        ratios = []
        for base in ("floor", plain):
            ratios.append("%6.2fx" % (median / results[base][0]) if base in results else
                          "%7s" % "-")
        # The cost per unit above the plain copy of the same file: the
        # start-up and the copying itself left out, it shows the scaling.
        above = (median - results[plain][0]) / units * 1e6
        print("%-30s %6.1f %10s %8.3f %8.3f-%-8.3f %9.1f %9.1f %9.1f %s %s %6.2fx" % (
            label, size / 2**20, tool, median, fastest, slowest, peak / 1024,
            median / units * 1e6, above, *ratios, peak / results[plain][3]))
    os.unlink(big)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrix", default=copy_bench.default_kestrix())
    parser.add_argument("--units", default="400,4000,20000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--baseline", help="another kestrix, run beside the first")
    parser.add_argument("--no-copies", action="store_true",
                        help="leave out the archives and the executable")
    opts = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrix-dbg-bench-")
    try:
        floor = copy_bench.build_floor(work)
        print("%-30s %6s %10s %8s %17s %9s %9s %9s %7s %7s %7s" % (
            "input", "MiB", "tool", "median s", "min-max s", "peak MiB", "us/unit",
            "+us/unit", "/floor", "/plain", "mem/pl"))
        for units in (int(u) for u in opts.units.split(",")):
            debugging_rows(opts.kestrix, work, floor, units, opts.runs, opts.baseline)
        if not opts.no_copies:
            print()
            print(copy_bench.HEADER)
            copy_bench.copy_rows(opts.kestrix, copy_bench.default_inputs(), opts.runs, work,
                                 floor, opts.baseline)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
