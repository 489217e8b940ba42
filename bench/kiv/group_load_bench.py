#!/usr/bin/python3
"""Entering a large group: over XOVER from a real news server, and from a
local index file.  Run by hand (not by the test suite):

    bench/kiv/group_load_bench.py [ARTICLES] [KIV_BINARY]

It starts INN on a loopback port, feeds ARTICLES articles (default
100000) into one group, and times `kiv -r -Z` (which loads the group from
the overview data), with the raw XOVER transfer read by a trivial socket
client as the floor.  Then it builds a local spool of the same size
without overview files, writes the index with `kiv -u`, and times `kiv -Z`
loading the group from that index file, with `cat` of the index file as
the floor.  Peak memory comes from /usr/bin/time.
"""

import os
import socket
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


def timed(cmd, env):
    t = time.time()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, env=env, capture_output=True)
    elapsed = time.time() - t
    peak_kib = int(proc.stderr.decode().strip().splitlines()[-1])
    return elapsed, peak_kib, proc.returncode


def raw_xover(port, group, n):
    t = time.time()
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    f = s.makefile("rwb")
    f.readline()
    f.write(f"group {group}\r\nxover 1-{n}\r\n".encode())
    f.flush()
    f.readline()
    f.readline()
    size = 0
    for line in f:
        size += len(line)
        if line == b".\r\n":
            break
    s.close()
    return time.time() - t, size


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    kiv = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "kiv", "kiv")
    desc = "date 2026-11-01 00:00\nstep 0\noverview no\nbody 3\ngroup bench.big y Big\n" + "".join(
        f"thread Topic {i // 4} | a{i % 13} b{i % 17}\n" for i in range(0, n, 2))
    box = kivpty.Sandbox(desc)
    try:
        gdir = os.path.join(box.spool, "bench", "big")
        arts = []
        for num in range(1, n + 1):
            with open(os.path.join(gdir, str(num)), "rb") as fp:
                arts.append(fp.read())
        srv = innserver.InnServer([("bench.big", "y")])
        try:
            t = time.time()
            for i in range(0, len(arts), 5000):
                srv.feed(arts[i:i + 5000])
            print(f"fed {n} articles in {time.time() - t:.1f} s")
            floor, size = raw_xover(srv.port, "bench.big", n)
            print(f"raw XOVER transfer: {floor:.3f} s ({size / 1e6:.1f} MB)")
            with open(os.path.join(box.home, ".newsrc"), "w") as fp:
                fp.write("bench.big:\n")
            env = box.env(NNTPSERVER=f"127.0.0.1:{srv.port}")
            elapsed, peak, rc = timed([kiv, "-r", "-Z"], env)
            print(f"kiv -r -Z over XOVER: {elapsed:.3f} s, peak {peak / 1024:.1f} MiB (status {rc})")
        finally:
            srv.stop()
        env = box.env()
        elapsed, peak, rc = timed([kiv, "-u"], env)
        print(f"kiv -u (read {n} headers, write the index): {elapsed:.3f} s, peak {peak / 1024:.1f} MiB")
        index_dir = os.path.join(box.home, ".kiv", ".index")
        index = os.path.join(index_dir, sorted(os.listdir(index_dir))[0])
        t = time.time()
        subprocess.run(["cat", index], stdout=subprocess.DEVNULL)
        print(f"cat of the index file ({os.path.getsize(index) / 1e6:.1f} MB): {time.time() - t:.3f} s")
        elapsed, peak, rc = timed([kiv, "-Z"], env)
        print(f"kiv -Z from the index file: {elapsed:.3f} s, peak {peak / 1024:.1f} MiB (status {rc})")
    finally:
        box.cleanup()


if __name__ == "__main__":
    main()
