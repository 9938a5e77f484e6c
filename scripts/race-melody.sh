#!/usr/bin/env bash
# The race's melody check: the race's two sung phrases at 44.1 and 48 kHz transcribed and scored
# note by note, their key, and their MIDI files read back by Debian's python3-mido (a reader
# independent of the plug-in's). Writes the files into out/race/melody/; exit status 1 when mido
# reads anything other than what was written.
#   bash scripts/race-melody.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh python3-mido
bash scripts/configure.sh
ninja -C build -j6 pax-race-melody
build/bench/pax-race-melody out/race/melody bench/race/read_melody.py
