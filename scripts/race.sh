#!/usr/bin/env bash
# The pitch-shifter race: Brovik Pax (the engine directly and the built VST3 through JUCE's
# hosting) against Rubber Band (R2 and R3, with and without formant preservation) and
# SoundTouch, on generated voices and on recorded ones (fetched by scripts/fetch-voices.sh).
# Installs the peers' packages, builds the race programs in build/, prints the tables and writes
# out/race/results.json (generated voices), out/race/recorded.json, recorded.txt (every row)
# and recorded-errors.tsv (every error frame).
#   bash scripts/race.sh [pax-race options, e.g. --runs 7 --quick, --recorded-only,
#                         --voices sing-f,speech-f --cases +5,-12 --only "Brovik Pax"]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The peers and the independent pitch tracker are needed by the race only, so they are
# installed here and not by the test command (CI never builds the race).
bash scripts/setup.sh librubberband-dev libsoundtouch-dev libaubio-dev pkgconf
bash scripts/configure.sh -DPAX_BUILD_RACE=ON

recorded_only=0 recorded=1
for a in "$@"; do
  [ "$a" = --recorded-only ] && recorded_only=1
  [ "$a" = --no-recorded ] && recorded=0
done

voices=()
if [ "$recorded" = 1 ]; then
  # The corpus is fetched once into a cache outside the tree; without it the section says why.
  if bash scripts/fetch-voices.sh; then
    voices=(--voices-folder "$(bash scripts/fetch-voices.sh --print-dir)")
  else
    echo "race: no recorded voices; that section is reported as not measured"
  fi
fi

mkdir -p out/race
if [ "$recorded_only" = 1 ]; then
  ninja -C build -j6 pax-race
  exec build/bench/race/pax-race_artefacts/Release/pax-race "${voices[@]}" "$@"
fi

ninja -C build -j6 pax-race pax-race-editor BrovikPax_VST3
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
  --commit "$commit (engine/ last changed in $engine_commit$dirty)" "${voices[@]}" "$@"
