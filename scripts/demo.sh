#!/bin/sh
# Installs what is missing, builds the reader, and starts kiv on the bundled
# demo spool.  HOME and every path kiv uses lie in a throw-away directory
# under /tmp; no network is needed.  Given that directory again, it starts
# kiv on the same spool and home, so read state carries over.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh --demo
echo "Building kiv (build-demo/kiv/kiv)..."
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp /tmp/kivbuild.XXXXXX)
if ! { cmake -S . -B build-demo -DKIV_ONLY=ON && cmake --build build-demo -j "$jobs" --target kiv; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "demo: the build failed" >&2
    exit 1
fi
rm -f "$log"
if [ -n "$1" ]; then
    demo=$1
    if [ ! -d "$demo/news" ] || [ ! -d "$demo/home" ]; then
        echo "demo: $demo is not a demo directory made by this script" >&2
        exit 1
    fi
else
    demo=$(mktemp -d /tmp/kivdemo.XXXXXX)
    python3 scripts/mkspool.py demo/spool.txt "$demo/news"
    mkdir "$demo/home"
fi
export HOME="$demo/home" KIV_HOMEDIR="$demo/home"
export KIV_LIBDIR="$demo/news/lib" KIV_SPOOLDIR="$demo/news/spool" KIV_NOVROOTDIR="$demo/news/spool"
unset NNTPSERVER KIVRC
kiv=build-demo/kiv/kiv
echo "Demo spool and home: $demo"
echo "To start the demo again with the same read state: sh scripts/demo.sh $demo"
echo
echo "\$ kiv -Z    (batch check: exit status 2 means there is unread news)"
status=0; $kiv -Z || status=$?; echo "exit status $status"
echo
echo "Starting kiv on the demo spool: Return enters a group, q goes back, h helps, Q quits."
sleep 2
exec $kiv
