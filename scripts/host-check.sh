#!/usr/bin/env bash
# The built plug-ins in the hosts people use (not part of CI): installs Ardour 7 (its headless
# Lua session tool ardour7-lua and the "None (Dummy)" backend come with Debian's package), jalv,
# JACK, the LV2 validator and Xvfb from Debian, builds the VST3 and LV2, takes a recorded voice
# from the corpus (scripts/fetch-voices.sh; the generated demo voice when the corpus cannot be
# fetched), then runs scripts/host-check.py: sessions with the voice on mono and stereo tracks
# exported twice and in another run, saved and reopened, automated; jalv's console and generic UI.
# Every check prints "holds" or "FAILS" with its figures; out/host-check keeps the sessions, the
# exports, the logs, results.json and a screenshot of jalv's generic UI. Exit status 1 when a
# check fails.
#
#   bash scripts/host-check.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh ardour jalv jackd2 lv2-dev sordi lilv-utils python3-numpy xvfb xauth imagemagick

if [ "${1:-}" != "--no-build" ]; then
  [ -f build/build.ninja ] || bash scripts/configure.sh
  ninja -C build BrovikPax_VST3 BrovikPax_LV2 BrovikPax_LV2_Presets pax-host-presets pax-demo-voice
fi

voice=""
if bash scripts/fetch-voices.sh > /dev/null 2>&1; then
  voice="$(bash scripts/fetch-voices.sh --print-dir)/48000/sing-f-hey.wav"
fi
if [ ! -f "$voice" ]; then
  mkdir -p out/host-check-voice
  voice=out/host-check-voice/demo-voice.wav
  build/tools/demo-voice/pax-demo-voice "$voice" --rate 48000
  echo "host-check: the recorded voice could not be fetched; using the generated demo voice"
fi

exec /usr/bin/python3 scripts/host-check.py "$voice"
