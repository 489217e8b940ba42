#!/bin/sh
# Installs every Debian package the build and the test suite need; with
# --demo only what building kiv and starting the demo needs.
# Safe to run again: apt-get skips what is already there.
set -e
DEMO_PKGS="g++ cmake make pkg-config libncurses-dev libcanlock-dev libssl-dev zlib1g-dev libgmime-3.0-dev python3"
# One package a line, in order, so that additions do not collide.  The news
# server (inn2) and the mail transport the letter tests deliver through
# (exim4) are installed by install-inn.sh, which keeps them from starting.
PKGS="
    binutils
    binutils-dev
    clang
    cmake
    g++
    g++-multilib
    g++-mingw-w64-x86-64-win32
    gcc-mingw-w64-i686-win32
    gcc-mingw-w64-x86-64-win32
    gcc-multilib
    gdb
    googletest
    libcanlock-dev
    libclang-rt-14-dev
    libgmime-3.0-dev
    libgtest-dev
    libiberty-dev
    libncurses-dev
    libssl-dev
    libzstd-dev
    linux-perf
    make
    man-db
    ncurses-bin
    openssl
    pkg-config
    python3
    python3-pexpect
    python3-pyelftools
    python3-pyte
    sharutils
    time
    unzip
    zip
    zlib1g-dev
"
[ "$1" = "--demo" ] && PKGS=$DEMO_PKGS
missing=""
for p in $PKGS; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends $missing
fi
