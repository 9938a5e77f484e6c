#!/usr/bin/env bash
# The test command: installs what the build needs, builds everything and runs every test, then
# runs the fuzz targets for PAX_FUZZ_SECONDS (default 20) each and builds the in-process tests
# again under AddressSanitizer + UBSan and under ThreadSanitizer. Prints how long each step took,
# and all of them again at the end (also when a step fails).
#   --quick   the release build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

timings=()
run_started=$(date +%s)
summary() {
    local status=$?
    [ ${#timings[@]} -gt 0 ] || exit "$status"
    echo "== elapsed per step (s)"
    printf '   %s\n' "${timings[@]}"
    printf '   %-24s %5d\n' "total" $(($(date +%s) - run_started))
    exit "$status"
}
trap summary EXIT

# step NAME COMMAND...: runs one step and notes its elapsed time (a failing step is noted too).
step() {
    local name=$1 started status=0
    shift
    started=$(date +%s)
    "$@" || status=$?
    local took=$(($(date +%s) - started))
    timings+=("$(printf '%-24s %5d%s' "$name" "$took" "$([ "$status" = 0 ] || echo "  FAILED (exit $status)")")")
    echo "== $name: ${took} s"
    return "$status"
}

jobs=$(nproc)
with_display() {
    # Tests that open windows need a display; without one they run under a virtual framebuffer.
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

step "setup" bash scripts/setup.sh
step "release build" bash -c 'bash scripts/configure.sh && ninja -C build'

# The recorded voices for `ctest -L recorded`: fetched once from Debian's packages into
# ~/.cache/brovik-pax/voices (a minute the first time, nothing after). Without them that test skips.
if ! step "recorded voices" bash scripts/fetch-voices.sh; then
    echo "== recorded voices unavailable (see above): the recorded-voice test skips"
fi

echo "== release build: every test"
step "release tests" with_display ctest --test-dir build --output-on-failure -j "$jobs"

[ "$quick" = 1 ] && exit 0

# The libFuzzer targets (clang) over their seeds, for a bounded time each.
echo "== fuzzers: ${PAX_FUZZ_SECONDS:-20} s per target"
step "fuzzers (build, run)" bash scripts/fuzz.sh "${PAX_FUZZ_SECONDS:-20}"

# The in-process tests, and the command-line tools their tests run as processes (the batch
# renders several processors side by side on threads of one process), under the sanitizers.
# AddressSanitizer + UBSan: built in the fuzzers' tree, whose objects (clang, the same
# sanitizers, with coverage feedback) they share, so that JUCE is compiled once for both.
# ThreadSanitizer: a build of its own.
unit_labels='^(engine|plugin|presets|clip|editor|tools)$'
echo "== asan build: in-process tests (in build-fuzz)"
step "asan build" ninja -C build-fuzz pax_unit_tests pax_tools_tests
# Without a display: the X libraries JUCE loads at run time keep allocations of their own that
# the leak checker cannot attribute. The few tests that need a window skip here.
step "asan tests" env -u DISPLAY ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/sanitizers/ubsan.supp \
    ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L "$unit_labels"

echo "== tsan build: in-process tests"
tsan_build() {
    cmake --preset tsan > build-tsan.log 2>&1 || { cat build-tsan.log; return 1; }
    rm -f build-tsan.log
    ninja -C build-tsan pax_unit_tests pax_tools_tests
}
step "tsan build" tsan_build
step "tsan tests" with_display env \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/tests/sanitizers/tsan.supp \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "$unit_labels"
