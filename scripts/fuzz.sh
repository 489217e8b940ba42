#!/bin/sh
# Builds the libFuzzer entry points (tests/<program>/fuzz/*_fuzz.cpp) with
# clang into FUZZ_BUILD (default build-fuzz/; a clang build configured with
# -DFUZZ=ON, such as the sanitizer build of scripts/test.sh, is used as it
# is) and runs each for FUZZ_SECONDS (default 10) seconds,
# FUZZ_JOBS (default: the processors) at once, starting from its corpus.  New
# inputs go to a scratch directory; an input that makes a target fail is kept
# in the build's artifacts/ and fails the run.
set -e
cd "$(dirname "$0")/.."
secs=${FUZZ_SECONDS:-10}
dir=${FUZZ_BUILD:-build-fuzz}
jobs=$(nproc 2>/dev/null || echo 2)
[ -f "$dir/CMakeCache.txt" ] || CC=clang CXX=clang++ cmake -S . -B "$dir" -DFUZZ=ON >/dev/null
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
# Runs one entry point; its log and, when it fails, a .failed mark go to
# the scratch directory.
run_one() {
    src=$1
    program=$(basename "$(dirname "$(dirname "$src")")")
    name=$(basename "$src" .cpp)
    corpus="$(dirname "$src")/${name%_fuzz}_corpus"
    mkdir -p "$scratch/$program-$name"
    if ! TMPDIR="$scratch" "$dir/${program}_$name" -max_total_time="$secs" -timeout=120 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$dir/artifacts/${program}_$name-" \
            "$scratch/$program-$name" "$corpus" 2>"$scratch/$program-$name.log"; then
        touch "$scratch/$program-$name.failed"
    fi
}
# FUZZ_JOBS at once, in rounds.
runs=${FUZZ_JOBS:-$jobs}
running=0
for src in tests/*/fuzz/*_fuzz.cpp; do
    run_one "$src" &
    running=$((running + 1))
    if [ "$running" -ge "$runs" ]; then
        wait
        running=0
    fi
done
wait
status=0
for src in tests/*/fuzz/*_fuzz.cpp; do
    program=$(basename "$(dirname "$(dirname "$src")")")
    name=$(basename "$src" .cpp)
    echo "== fuzz ${program}_$name (${secs}s) =="
    if [ -e "$scratch/$program-$name.failed" ]; then
        tail -40 "$scratch/$program-$name.log" >&2
        status=1
    else
        grep -E "^stat::number_of_executed_units|^Done" "$scratch/$program-$name.log" || true
    fi
done
exit $status
