#!/usr/bin/python3
"""Entering a big group over TLS, with and without compression, against
the plain connection, all on loopback.  Run by hand (not by the test
suite):

    bench/kiv/tls_bench.py [ARTICLES] [BUILD_DIR] [ROUNDS]

It starts INN on loopback with a throw-away certificate (STARTTLS on the
reader port, implicit TLS on a second port), feeds ARTICLES articles
(default 100000) into one group, builds bench/kiv/tls_bench.cpp against
the newsreader's library, and times, in interleaved rounds, the link
operations of entering the group (GROUP, LISTGROUP, XOVER to its end)
plain, over TLS, and over TLS with COMPRESS DEFLATE (forced on, as
compression is off on loopback by default), with the bytes received from
the network.  It also times the real program, `kiv -r -Z`, plain and
over nntps://.  Medians with min-max.
"""

import os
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
import testpki  # noqa: E402


def build_bench(build_dir, out):
    subprocess.run(["g++", "-std=c++20", "-O2", "-I", os.path.join(ROOT, "kiv"),
                    os.path.join(HERE, "tls_bench.cpp"),
                    os.path.join(build_dir, "kiv", "libkivlib.a"),
                    "-lssl", "-lcrypto", "-lz", "-ltinfo", "-o", out], check=True)


def run(cmd, env):
    t = time.time()
    proc = subprocess.run(cmd, env=env, capture_output=True)
    return time.time() - t, proc


def summary(times):
    return f"{statistics.median(times):.3f} s ({min(times):.3f}-{max(times):.3f})"


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
    build_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build")
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    kiv = os.path.join(build_dir, "kiv", "kiv")
    work = tempfile.mkdtemp(prefix="kivtlsbench.")
    bench = os.path.join(work, "tls_bench")
    build_bench(build_dir, bench)
    pki = testpki.TestPki(os.path.join(work, "pki"))
    cert = pki.cert("good")
    desc = "date 2026-11-01 00:00\nstep 0\noverview no\nbody 3\ngroup bench.big y Big\n" + "".join(
        f"thread Topic {i // 4} | a{i % 13} b{i % 17}\n" for i in range(0, n, 2))
    box = kivpty.Sandbox(desc)
    srv = None
    try:
        gdir = os.path.join(box.spool, "bench", "big")
        arts = []
        for num in range(1, n + 1):
            with open(os.path.join(gdir, str(num)), "rb") as fp:
                arts.append(fp.read())
        srv = innserver.InnServer([("bench.big", "y")], tls=(*cert, pki.ca))
        t = time.time()
        for i in range(0, len(arts), 5000):
            srv.feed(arts[i:i + 5000])
        print(f"fed {n} articles in {time.time() - t:.1f} s")
        tls_port = srv.start_tls_daemon(*cert, pki.ca)
        with open(os.path.join(box.home, ".newsrc"), "w") as fp:
            fp.write("bench.big:\n")
        plain = box.env(NNTPSERVER=f"127.0.0.1:{srv.port}")
        tls = box.env(NNTPSERVER=f"nntps://127.0.0.1:{tls_port}", SSL_CERT_FILE=pki.ca)
        cases = [
            ("link, plain TCP", [bench, "bench.big", "plain"], plain),
            ("link, TLS", [bench, "bench.big", "plain"], tls),
            ("link, TLS + COMPRESS DEFLATE", [bench, "bench.big", "compress"], tls),
            ("kiv -r -Z, plain TCP", [kiv, "-r", "-Z"], plain),
            ("kiv -r -Z, nntps://", [kiv, "-r", "-Z"], tls),
        ]
        times = {name: [] for name, _, _ in cases}
        wire = {}
        for _ in range(rounds):
            for name, cmd, env in cases:
                elapsed, proc = run(cmd, env)
                if cmd[0] == bench:
                    if proc.returncode != 0:
                        raise RuntimeError(f"{name}: {proc.stderr.decode()}")
                    seconds, nbytes, lines, listed = proc.stdout.decode().split()
                    wire[name] = (int(nbytes), int(lines), int(listed))
                    elapsed = float(seconds)
                elif proc.returncode not in (0, 2):
                    raise RuntimeError(f"{name}: status {proc.returncode} {proc.stderr.decode()}")
                times[name].append(elapsed)
        base = statistics.median(times["link, plain TCP"])
        for name, _, _ in cases:
            line = f"{name:32s} {summary(times[name])}"
            if name in wire:
                nbytes, lines, listed = wire[name]
                line += (f"  x{statistics.median(times[name]) / base:.2f} of plain,"
                         f" {nbytes / 1e6:.1f} MB received, {lines} overview lines, {listed} listed")
            print(line)
    finally:
        if srv:
            srv.stop()
        box.cleanup()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
