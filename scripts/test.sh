#!/bin/sh
# Installs what is missing, builds the programs twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer) and runs the whole test
# suite in both builds, then runs each fuzz entry point for a short time.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/install-inn.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The plain build without debugging information: it compiles in two thirds
# of the time, and no test needs the programs' own line tables.
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
sh scripts/build.sh build-asan -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests (plain build) =="
ctest --test-dir build --output-on-failure -j "$jobs"
echo "== tests (sanitizer build) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
echo "== fuzzing (a short run of each entry point) =="
sh scripts/fuzz.sh
