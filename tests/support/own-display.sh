#!/usr/bin/env bash
# Runs a test program on a virtual display of its own when a display is available at all: tests
# that need the keyboard focus of a real window must not share a display with test programs
# running beside them, which would take the focus away. Without a display (DISPLAY unset, as in
# the leak-checked run) the program runs as it is and such tests skip.
set -euo pipefail
if [ -n "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
fi
exec "$@"
