#!/bin/sh
# Installs what is missing, builds, and starts kiv on the bundled demo
# spool.  HOME and every path kiv uses lie in a throw-away directory under
# /tmp; no network is needed.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/build.sh build
demo=$(mktemp -d /tmp/kivdemo.XXXXXX)
python3 scripts/mkspool.py demo/spool.txt "$demo/news"
mkdir "$demo/home"
export HOME="$demo/home" KIV_HOMEDIR="$demo/home"
export KIV_LIBDIR="$demo/news/lib" KIV_SPOOLDIR="$demo/news/spool" KIV_NOVROOTDIR="$demo/news/spool"
unset NNTPSERVER KIVRC
kiv=build/kiv/kiv
echo "Demo spool and home: $demo"
echo
echo "\$ kiv -Z    (batch check: exit status 2 means there is unread news)"
status=0; $kiv -Z || status=$?; echo "exit status $status"
echo
echo "Starting kiv on the demo spool: Return enters a group, q goes back, Q quits."
sleep 2
exec $kiv
