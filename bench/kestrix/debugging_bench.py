#!/usr/bin/python3
"""--debugging benchmark of the object copier.

Generates many C sources (structures, enumerations, typedefs, functions with
nested blocks and locals), compiles them with stabs and links them into one
large relocatable object, then copies that object with kestrix plainly and
with --debugging, a few times each.  Prints the best wall time, the peak
resident memory, the stabs sizes before and after, and the ratio of the
--debugging copy to the plain copy.

    bench/kestrix/debugging_bench.py [--kestrix PATH] [--files N] [--runs N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from copy_bench import measure  # noqa: E402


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


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--kestrix", default=os.environ.get(
        "KESTRIX", os.path.join(here, "..", "..", "build", "kestrix", "kestrix")))
    parser.add_argument("--files", type=int, default=400)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kestrix-dbg-bench-")
    try:
        with open(os.path.join(work, "common.h"), "w") as f:
            f.write(COMMON_H)
        objects = []
        for i in range(opts.files):
            src = os.path.join(work, "unit%d.c" % i)
            with open(src, "w") as f:
                f.write(source(i))
            objects.append(src[:-2] + ".o")
        jobs = []
        for src_obj in objects:
            jobs.append(subprocess.Popen(["gcc", "-gstabs", "-O0", "-c", src_obj[:-2] + ".c",
                                          "-o", src_obj], stderr=subprocess.DEVNULL))
            if len(jobs) >= os.cpu_count():
                for j in jobs:
                    j.wait()
                jobs = []
        for j in jobs:
            j.wait()
        big = os.path.join(work, "big.o")
        subprocess.run(["ld", "-r", "-o", big] + objects, check=True)
        size = os.path.getsize(big)
        stab, stabstr = stab_sizes(big)
        print("input: %d units, %.1f MiB, .stab %.1f MiB, .stabstr %.1f MiB"
              % (opts.files, size / 2**20, stab / 2**20, stabstr / 2**20))
        results = {}
        for label, extra in (("plain", []), ("debugging", ["--debugging"])):
            out = os.path.join(work, "out-" + label + ".o")
            best, peak = None, 0
            for _ in range(opts.runs):
                seconds, rss, status = measure([opts.kestrix] + extra + [big, out])
                if status != 0:
                    sys.exit("kestrix %s failed with status %d" % (label, status))
                best = seconds if best is None else min(best, seconds)
                peak = max(peak, rss)
            results[label] = (best, peak)
            stab, stabstr = stab_sizes(out)
            print("%-10s best %7.3f s  peak %7.1f MiB  .stab %.1f MiB  .stabstr %.1f MiB"
                  % (label, best, peak / 1024, stab / 2**20, stabstr / 2**20))
        print("ratio --debugging / plain: time %.1f, peak memory %.1f"
              % (results["debugging"][0] / results["plain"][0],
                 results["debugging"][1] / max(results["plain"][1], 1)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
