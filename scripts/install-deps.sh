#!/bin/sh
# Installs every Debian package the build, the demo and the test suite need.
# Safe to run again: apt-get skips what is already there.
set -e
PKGS="g++ cmake make pkg-config libgtest-dev googletest binutils-dev libiberty-dev
      zlib1g-dev libzstd-dev libncurses-dev python3 python3-pexpect python3-pyte
      python3-pyelftools gcc-multilib g++-multilib binutils ncurses-bin gdb time
      libssl-dev openssl"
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
