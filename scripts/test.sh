#!/bin/sh
# Installs what is missing, builds the programs twice (plain with g++, and
# with clang under AddressSanitizer + UndefinedBehaviorSanitizer, which also
# builds the fuzz entry points) and runs the whole test suite in both
# builds, then runs each fuzz entry point for a short time.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
sh scripts/install-inn.sh
jobs=$(nproc 2>/dev/null || echo 2)
# Most end-to-end tests wait on a terminal, a server or a child more than
# they compute: twice as many at once as there are processors.
tests_at_once=$((jobs * 2))
# The plain build without debugging information: it compiles in two thirds
# of the time, and no test needs the programs' own line tables.
sh scripts/build.sh build -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
# One sanitizer build serves the tests and the fuzzer, so the libraries are
# compiled twice, not three times.
CC=clang CXX=clang++ sh scripts/build.sh build-asan-fuzz \
    -DSANITIZE=ON -DFUZZ=ON -DCMAKE_BUILD_TYPE=Debug
echo "== tests (plain build) =="
ctest --test-dir build --output-on-failure -j "$tests_at_once"
# The sanitizers' unoptimised frames are several times larger than the
# program's own: deeply nested inputs that stop at the program's nesting
# limits need a larger stack under them.
ulimit -s 65536 2>/dev/null || true
echo "== tests (sanitizer build) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan-fuzz --output-on-failure -j "$tests_at_once"
echo "== fuzzing (a short run of each entry point) =="
FUZZ_BUILD=build-asan-fuzz sh scripts/fuzz.sh
