#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build/fuzz) and runs each one: first over its committed
# regression inputs, then fuzzing for SECONDS_PER_TARGET seconds (default 20) from its seed corpus.
# Fails on any crash, leak, sanitizer finding, broken check, or input slower than 5 s. Writes a
# Markdown table of the run to build/fuzz/fuzz-report.md and prints it.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS_PER_TARGET]" >&2
    exit 2
fi
source_dir="$PWD/tests/fuzz"
build="$PWD/build/fuzz"
report="$build/fuzz-report.md"
# A slow input is a finding: the windows must show at once, whatever the files hold.
limits=(-timeout=5 -rss_limit_mb=2048)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
    -DTOKENPROMPT_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(scripts/jobs.sh)" --target tp_fuzz_targets

symbolizer=$(command -v llvm-symbolizer || command -v /usr/lib/llvm-14/bin/llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The number after "stat::<name>:" in a libFuzzer log, or 0.
final_stat() {
    sed -n "s/^stat::$1: *\([0-9]*\).*/\1/p" "$2" | tail -n 1 | grep . || echo 0
}

# One target: its regression inputs, then fuzzing; its row of the report and its count of failures go
# to its work folder.
fuzz_target() {
    local source="$1" target binary work failures=0
    target=$(basename "$source" .cpp)
    binary="$build/tests/fuzz/$target"
    work="$build/run/$target"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
    # The targets' scratch files go here, so that a run cut short leaves nothing in /tmp.
    export TMPDIR="$work/tmp"

    local regressions=()
    [ -d "$source_dir/regressions/$target" ] && mapfile -t regressions < <(find "$source_dir/regressions/$target" -type f | sort)
    if ((${#regressions[@]})); then
        if ! "$binary" "${limits[@]}" -artifact_prefix="$work/artifacts/" "${regressions[@]}" \
            >"$work/regressions.log" 2>&1; then
            failures=$((failures + 1))
            echo "== $target: a regression input fails; see $work/regressions.log" >&2
            tail -n 30 "$work/regressions.log" >&2
        fi
    fi

    local seeds="$source_dir/corpus/$target"
    if ! timeout $((seconds * 2 + 60)) "$binary" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$work/fuzz.log" 2>&1; then
        failures=$((failures + 1))
        echo "== $target: fuzzing found a fault; see $work/fuzz.log and $work/artifacts/" >&2
        grep -E "ERROR|SUMMARY|broken promise|Test unit written" "$work/fuzz.log" >&2 || tail -n 30 "$work/fuzz.log" >&2
    fi

    local executions corpus
    executions=$(final_stat number_of_executed_units "$work/fuzz.log")
    corpus=$(($(find "$seeds" -type f | wc -l) + $(find "$work/corpus" -type f | wc -l)))
    echo "| $target | $executions | $failures | $corpus | ${#regressions[@]} |" >"$work/row"
    echo "$failures" >"$work/failures"
}

# As many targets at once as there are cores: each still fuzzes for its full time on a core of its own.
targets=("$source_dir"/fuzz_*.cpp)
for source in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= $(nproc))); do
        wait -n || true
    done
    fuzz_target "$source" &
done
wait

rows=()
failed=()
for source in "${targets[@]}"; do
    target=$(basename "$source" .cpp)
    rows+=("$(cat "$build/run/$target/row" 2>/dev/null || echo "| $target | – | did not end | – | – |")")
    [ "$(cat "$build/run/$target/failures" 2>/dev/null)" = 0 ] || failed+=("$target")
done

{
    echo "Fuzzing run of $(date -u '+%Y-%m-%d %H:%M UTC'): $seconds s per target, $(nproc) at a time, $(clang++ --version | head -n 1),"
    echo "-fsanitize=fuzzer,address,undefined, ${limits[*]}."
    echo
    echo "| Target | Executions | Crashes/failures | Corpus (files) | Regression inputs |"
    echo "|---|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
} >"$report"
cat "$report"

if ((${#failed[@]})); then
    echo "fuzzing failed: ${failed[*]}" >&2
    exit 1
fi
