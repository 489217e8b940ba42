#!/bin/sh
# Builds the libFuzzer entry points (tests/<program>/fuzz/*_fuzz.cpp) with
# clang into build-fuzz/ and runs each for FUZZ_SECONDS (default 20) seconds,
# starting from its corpus.  New inputs go to a scratch directory; an input
# that makes a target fail is kept in build-fuzz/artifacts/ and fails the run.
set -e
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-20}
dir=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B "$dir" -DFUZZ=ON >/dev/null
targets=""
for src in tests/*/fuzz/*_fuzz.cpp; do
    [ -e "$src" ] || continue
    program=$(basename "$(dirname "$(dirname "$src")")")
    targets="$targets ${program}_$(basename "$src" .cpp)"
done
[ -n "$targets" ] || { echo "fuzz: no entry points" >&2; exit 1; }
cmake --build "$dir" -j "$jobs" --target $targets
mkdir -p "$dir/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for src in tests/*/fuzz/*_fuzz.cpp; do
    program=$(basename "$(dirname "$(dirname "$src")")")
    name=$(basename "$src" .cpp)
    corpus="$(dirname "$src")/${name%_fuzz}_corpus"
    mkdir -p "$scratch/$name"
    echo "== fuzz ${program}_$name (${secs}s) =="
    if ! TMPDIR="$scratch" "$dir/${program}_$name" -max_total_time="$secs" -timeout=20 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/${program}_$name-" \
            "$scratch/$name" "$corpus" 2>"$scratch/$name.log"; then
        tail -40 "$scratch/$name.log" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$scratch/$name.log" || true
    fi
done
exit $status
