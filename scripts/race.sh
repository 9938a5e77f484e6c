#!/usr/bin/env bash
# The pitch-shifter race: Brovik Pax (the engine directly and the built VST3 through JUCE's
# hosting) against Rubber Band (R2 and R3, with and without formant preservation) and
# SoundTouch, on generated voices. Installs the peers' packages, builds the race programs in
# build/, prints one table and writes out/race/results.json.
#   bash scripts/race.sh [pax-race options, e.g. --runs 7 --quick]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The peers and the independent pitch tracker are needed by the race only, so they are
# installed here and not by the test command (CI never builds the race).
bash scripts/setup.sh librubberband-dev libsoundtouch-dev libaubio-dev pkgconf
bash scripts/configure.sh -DPAX_BUILD_RACE=ON
ninja -C build -j6 pax-race pax-race-editor BrovikPax_VST3

mkdir -p out/race
editor_json=out/race/editor.json
rm -f "$editor_json"
# The editor paints into an image; no display is needed, but one is used when present.
if build/bench/race/pax-race-editor "$editor_json"; then
  :
else
  echo "race: the editor paint measurement failed; it is reported as not measured"
fi

vst3="$(find build/plugin -maxdepth 4 -name 'Brovik Pax Free.vst3' -type d | head -n 1)"
commit="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
engine_commit="$(git log -1 --format=%h -- engine 2>/dev/null || echo unknown)"
dirty=""
if ! git diff --quiet HEAD -- engine 2>/dev/null; then
  dirty=", engine/ modified"
fi
build/bench/race/pax-race_artefacts/Release/pax-race --vst3 "$root/$vst3" --editor "$editor_json" --json out/race/results.json \
  --commit "$commit (engine/ last changed in $engine_commit$dirty)" "$@"
