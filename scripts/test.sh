#!/usr/bin/env bash
# The test command: installs what the build needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/configure.sh
ninja -C build

jobs=$(nproc)
run=(ctest --test-dir build --output-on-failure -j "$jobs")
# Tests that open windows need a display; without one they run under a virtual framebuffer.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
else
    "${run[@]}"
fi
