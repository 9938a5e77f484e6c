#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each one for a bounded time,
# starting from the seeds in tests/fuzz/corpus/<target>/ (new inputs go to build-fuzz/corpus/).
#   scripts/fuzz.sh [seconds per target]    default 60
# Fails when any target crashes, leaks, hangs or breaks one of its checks; the input that did it
# is kept in build-fuzz/artifacts/<target>/ (replay: build-fuzz/tests/fuzz/pax_fuzz_<target> FILE).
# PAX_FUZZ_BUILD_JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
case "$seconds" in
    '' | *[!0-9]* | 0)
        echo "fuzz: the time per target must be a whole number of seconds above 0" >&2
        exit 2
        ;;
esac
targets=(state_bytes state_blob preset_file midi_text engine)

build_started=$(date +%s)
cmake --preset fuzz > build-fuzz.log 2>&1 || { cat build-fuzz.log; exit 1; }
rm -f build-fuzz.log
ninja -C build-fuzz ${PAX_FUZZ_BUILD_JOBS:+-j "$PAX_FUZZ_BUILD_JOBS"} pax_fuzzers
echo "fuzz: built in $(($(date +%s) - build_started)) s"

# The plug-in reads the user's preset folder: give it an empty home of its own.
home="$root/build-fuzz/home"
mkdir -p "$home"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizers/ubsan.supp

failed=()
for t in "${targets[@]}"; do
    corpus="build-fuzz/corpus/$t"
    artifacts="build-fuzz/artifacts/$t"
    log="build-fuzz/logs/$t.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    # The processor's worker allocates while it renders behind the inputs, which would have every
    # input re-run for a leak check; leaks are still looked for when the run ends.
    leaks=1
    case "$t" in state_*) leaks=0 ;; esac
    status=0
    HOME="$home" "build-fuzz/tests/fuzz/pax_fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=60 \
        -detect_leaks=$leaks -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "tests/fuzz/corpus/$t" \
        > "$log" 2>&1 || status=$?
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$log" | tail -n 1)
    cov=$(sed -n 's/^#[0-9]*[[:space:]]*DONE.*\(cov: [0-9]*\).*\(corp: [0-9]*\)\/.*/\1, \2 inputs/p' "$log" | tail -n 1)
    if [ "$status" -eq 0 ]; then
        printf '%-12s %s (%s)\n' "$t" "${runs:-? executions}" "${cov:-?}"
    else
        printf '%-12s FAILED (exit %s); log: %s\n' "$t" "$status" "$log"
        grep -E 'ERROR: |SUMMARY: |fuzz: |runtime error|Test unit written' "$log" | head -n 20 || true
        failed+=("$t")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]}"
    exit 1
fi
