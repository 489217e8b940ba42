#!/usr/bin/python3
"""Entering a big group, side by side with what the wire and the disk cost.
Run by hand (not by the test suite):

    bench/kiv/group_entry_bench.py [--sizes 10000,100000,200000] [--rounds 5]
                                   [--kiv build/kiv/kiv] [--other KIV]
                                   [--paths nntp,pty,local,index]

For each size it builds one group of that many articles, feeds it to a
real news server (INN) on loopback, and times, in interleaved rounds:

  nntp   `kiv -r -Z` (the group loaded over XOVER)  vs  floor nntp:
         GROUP + XOVER read to the final "." by a trivial C client
  pty    Return on the group in an 80x24 pty until the index page is
         drawn, over NNTP                            vs  floor nntp
         (each Return the first of a fresh session; with --other the
         two readers take turns within each round)
  index  `kiv -Z` from the group's index file       vs  floor index:
         the index file read by fgets + the group directory listed
  local  `kiv -u` indexing the local group           vs  floor headers:
         every article opened, 8 KB read, closed

and prints the median of each side, min-max, the ratio of the medians
(and in brackets that of the fastest rounds, which a busy machine moves
less), and kiv's peak memory per article (for pty, the reader's own peak once
the page is drawn).  --paths picks some of nntp,pty,local,index.
--other runs a second kiv binary (say, a build of an older commit) in
the same rounds for comparison.
The floors are bench/kiv/floor.c, compiled here with cc -O2.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import innserver  # noqa: E402
import kivpty  # noqa: E402

GROUP = "bench.big"


def run(cmd, env=None):
    """Seconds and peak resident KiB of one run of cmd.  The peak comes
    from /usr/bin/time, whose own small process is what forks: a child
    forked from this script would count the script's memory as its own."""
    t = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - t
    return elapsed, int(proc.stderr.decode().strip().splitlines()[-1])


def spool_description(n):
    # One article a minute, all in the past: the server refuses articles
    # dated in the future.
    return ("date 2026-01-01 00:00\nstep 1\noverview no\nbody 3\n"
            f"group {GROUP} y Big\n" +
            "".join(f"thread Topic {i // 4} | a{i % 13} b{i % 17}\n" for i in range(0, n, 2)))


def summary(times):
    return statistics.median(times), min(times), max(times)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, size, path, kiv, floor, peak_kib=None, other=None, other_peak=None):
        self.rows.append((size, path, summary(kiv), summary(floor), peak_kib,
                          summary(other) if other else None, other_peak))
        self.show(self.rows[-1])

    @staticmethod
    def show(row):
        size, path, k, f, peak, o, opeak = row
        text = (f"{size:>7} {path:<6} kiv {k[0]:7.3f} s ({k[1]:.3f}-{k[2]:.3f})  "
                f"floor {f[0]:7.3f} s ({f[1]:.3f}-{f[2]:.3f})  ratio {k[0] / f[0]:5.2f} (best {k[1] / f[1]:4.2f})")
        if peak is not None:
            text += f"  peak {peak * 1024 / size:6.0f} B/article"
        if o is not None:
            text += f"  | other {o[0]:7.3f} s ({o[1]:.3f}-{o[2]:.3f}) ratio {o[0] / f[0]:5.2f} (best {o[1] / f[1]:4.2f})"
            if opeak is not None:
                text += f" peak {opeak * 1024 / size:6.0f} B/article"
        print(text, flush=True)


def index_page_rounds(programs, env, rounds, n, floor_cmd):
    """Return on the group until its index page is drawn, for each program
    in turn within every round, and the floor once a round.  Each Return
    is the first of a fresh session, so the server answers a connection's
    first XOVER, as it does for the floor (a server may answer a repeated
    XOVER on one connection more slowly: INN does by 15-25%).  Per
    program: its times and its highest peak; then the floor's times."""
    times = [[] for _ in programs]
    peaks = [0 for _ in programs]
    floors = []
    last_row = f"{min(24 - 8, n // 2):6d}  "
    for _ in range(rounds):
        for k, program in enumerate(programs):
            os.environ["KIV"] = program
            session = kivpty.KivSession(["-r"], env=env, rows=24, cols=80, program=program)
            try:
                session.child.delaybeforesend = None  # pexpect waits 50 ms before each send
                session.wait_for("*** End of Groups ***", timeout=120)
                session.screen.reset()
                t = time.perf_counter()
                session.send("\r")
                session.wait_for(last_row, timeout=300)
                times[k].append(time.perf_counter() - t)
                # The peak of the reader that drew the page (its threads
                # and all), read before it leaves.
                peaks[k] = max(peaks[k], vm_peak_kib(session.child.pid) or 0)
                session.screen.reset()
                session.send("q")
                session.wait_for("Group Selection", timeout=60)
                session.send("q")
                session.wait_exit(timeout=60)
            finally:
                session.close()
        floors.append(run(floor_cmd)[0])
    return list(zip(times, peaks)), floors


def vm_peak_kib(pid):
    with open(f"/proc/{pid}/status") as fp:
        for line in fp:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


def measure(n, rounds, kiv, other, floor, table, paths):
    t = time.time()
    box = kivpty.Sandbox(spool_description(n))
    print(f"{n} articles: spool built in {time.time() - t:.1f} s", flush=True)
    try:
        gdir = os.path.join(box.spool, *GROUP.split("."))
        with open(os.path.join(box.home, ".newsrc"), "w") as fp:
            fp.write(f"{GROUP}:\n")
        numbers = sorted(int(name) for name in os.listdir(gdir) if name.isdigit())

        # Over NNTP.
        srv = innserver.InnServer([(GROUP, "y")])
        try:
            t = time.time()
            batch = []
            for num in numbers:
                with open(os.path.join(gdir, str(num)), "rb") as fp:
                    batch.append(fp.read())
                if len(batch) == 5000:
                    srv.feed(batch)
                    batch = []
            if batch:
                srv.feed(batch)
            print(f"  fed to the server in {time.time() - t:.1f} s", flush=True)
            env = box.env(NNTPSERVER=f"127.0.0.1:{srv.port}")
            floor_cmd = [floor, "nntp", "127.0.0.1", str(srv.port), GROUP]
            for _ in range(2):  # the server's first answers come from a cold cache
                run(floor_cmd)
            k, o, f, kp, op = [], [], [], 0, 0
            for _ in range(rounds if "nntp" in paths else 0):
                e, p = run([kiv, "-r", "-Z"], env)
                k.append(e)
                kp = max(kp, p)
                if other:
                    e, p = run([other, "-r", "-Z"], env)
                    o.append(e)
                    op = max(op, p)
                f.append(run(floor_cmd)[0])
            if "nntp" in paths:
                table.add(n, "nntp", k, f, kp, o, op if other else None)
            if "pty" in paths:
                if "nntp" not in paths:
                    # The home the batch runs would have left: without it
                    # the reader greets its first run with a welcome page.
                    run([kiv, "-r", "-Z"], env)
                both, f = index_page_rounds([kiv] + ([other] if other else []), env,
                                            rounds, n, floor_cmd)
                (k, kp), (o, op) = both[0], both[1] if other else (None, None)
                table.add(n, "pty", k, f, kp, o, op)
        finally:
            srv.stop()

        # Locally: indexing the group, then entering it from the index file.
        env = box.env()
        index_dir = os.path.join(box.home, ".kiv", ".index")

        def fresh():
            shutil.rmtree(index_dir, ignore_errors=True)
            os.makedirs(index_dir)

        k, o, f, kp, op = [], [], [], 0, 0
        for _ in range(rounds if "local" in paths else 0):
            fresh()
            e, p = run([kiv, "-u"], env)
            k.append(e)
            kp = max(kp, p)
            if other:
                fresh()
                e, p = run([other, "-u"], env)
                o.append(e)
                op = max(op, p)
            f.append(run([floor, "headers", gdir])[0])
        if "local" in paths:
            table.add(n, "local", k, f, kp, o, op if other else None)

        # Each program reads an index file it wrote itself (the two may
        # write different forms); the copies are put in place untimed.
        def index_of(program):
            fresh()
            run([program, "-u"], env)
            name = sorted(os.listdir(index_dir))[0]
            saved = os.path.join(box.root, f"index.{len(saved_indexes)}")
            shutil.copy(os.path.join(index_dir, name), saved)
            saved_indexes[program] = (name, saved)

        def use_index(program):
            name, saved = saved_indexes[program]
            shutil.copy(saved, os.path.join(index_dir, name))

        saved_indexes = {}
        for program in [kiv] + ([other] if other else []):
            index_of(program)
        use_index(kiv)
        index = os.path.join(index_dir, saved_indexes[kiv][0])
        k, o, f, kp, op = [], [], [], 0, 0
        for _ in range(rounds if "index" in paths else 0):
            use_index(kiv)
            e, p = run([kiv, "-Z"], env)
            k.append(e)
            kp = max(kp, p)
            if other:
                use_index(other)
                e, p = run([other, "-Z"], env)
                o.append(e)
                op = max(op, p)
            f.append(run([floor, "index", index, gdir])[0])
        if "index" in paths:
            table.add(n, "index", k, f, kp, o, op if other else None)
    finally:
        box.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="10000,100000,200000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--kiv", default=os.path.join(ROOT, "build", "kiv", "kiv"))
    parser.add_argument("--other")
    parser.add_argument("--paths", default="nntp,pty,local,index")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kivbench.")
    try:
        floor = os.path.join(work, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c")], check=True)
        table = Table()
        for n in (int(s) for s in args.sizes.split(",")):
            measure(n, args.rounds, os.path.abspath(args.kiv),
                    os.path.abspath(args.other) if args.other else None, floor, table,
                    args.paths.split(","))
        print("\n   size path   kiv median (min-max)      floor median (min-max)  ratio (best)  peak")
        for row in table.rows:
            Table.show(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
