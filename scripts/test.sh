#!/usr/bin/env bash
# The test command: installs what the build needs, builds everything and runs every test, then
# builds the in-process tests again under AddressSanitizer + UBSan and under ThreadSanitizer,
# and runs the fuzz targets for PAX_FUZZ_SECONDS (default 20) each.
#   --quick   the release build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
[ "${1:-}" = "--quick" ] && quick=1

bash scripts/setup.sh
bash scripts/configure.sh
ninja -C build

# The recorded voices for `ctest -L recorded`: fetched once from Debian's packages into
# ~/.cache/brovik-pax/voices (a minute the first time, nothing after). Without them that test skips.
if ! bash scripts/fetch-voices.sh; then
  echo "== recorded voices unavailable (see above): the recorded-voice test skips"
fi

jobs=$(nproc)
with_display() {
    # Tests that open windows need a display; without one they run under a virtual framebuffer.
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

echo "== release build: every test"
with_display ctest --test-dir build --output-on-failure -j "$jobs"

[ "$quick" = 1 ] && exit 0

# The libFuzzer targets (clang) over their seeds, for a bounded time each.
echo "== fuzzers: ${PAX_FUZZ_SECONDS:-20} s per target"
bash scripts/fuzz.sh "${PAX_FUZZ_SECONDS:-20}"

unit_labels='^(engine|plugin|presets|clip|editor)$'
for preset in asan tsan; do
    echo "== $preset build: in-process tests"
    cmake --preset "$preset" > "build-$preset.log" 2>&1 || { cat "build-$preset.log"; exit 1; }
    rm -f "build-$preset.log"
    ninja -C "build-$preset" pax_unit_tests
    if [ "$preset" = asan ]; then
        # Without a display: the X libraries JUCE loads at run time keep allocations of their own
        # that the leak checker cannot attribute. The few tests that need a window skip here.
        env -u DISPLAY ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(pwd)/tests/sanitizers/ubsan.supp \
            ctest --test-dir "build-$preset" --output-on-failure -j "$jobs" -L "$unit_labels"
    else
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
            with_display ctest --test-dir "build-$preset" --output-on-failure -j "$jobs" -L "$unit_labels"
    fi
done
