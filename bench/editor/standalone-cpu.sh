#!/usr/bin/env bash
# CPU of the Standalone with its window open and no audio device (silence), as a user sees it:
# the main (message) thread's and the whole process's CPU time over SECONDS of wall time,
# as a percentage of one core. Runs under its own virtual display when none is set.
#   bash bench/editor/standalone-cpu.sh [STANDALONE] [SECONDS] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."

app=${1:-"build/plugin/BrovikPax_artefacts/Release/Standalone/Brovik Pax Free"}
seconds=${2:-20}
runs=${3:-3}

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$app" "$seconds" "$runs"
fi

ticks=$(getconf CLK_TCK)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

cpu_ticks() { # utime + stime of a /proc stat file
    awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$1"
}

for run in $(seq "$runs"); do
    # A fresh home: no saved settings, no user presets, no audio device chosen.
    HOME="$home" "$app" > /dev/null 2>&1 &
    pid=$!
    sleep 3 # the window opens and settles
    # The pointer rests away from the window: no hover, no tooltip.
    xdotool mousemove 1279 1023 2> /dev/null || true
    sleep 1
    main0=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    all0=$(cpu_ticks "/proc/$pid/stat")
    sleep "$seconds"
    main1=$(cpu_ticks "/proc/$pid/task/$pid/stat")
    all1=$(cpu_ticks "/proc/$pid/stat")
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    awk -v m=$((main1 - main0)) -v a=$((all1 - all0)) -v t="$ticks" -v s="$seconds" -v r="$run" \
        'BEGIN { printf "run %d: message thread %.2f %%, whole process %.2f %% of one core (%d s)\n", r, 100 * m / t / s, 100 * a / t / s, s }'
done
