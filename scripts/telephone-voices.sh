#!/usr/bin/env bash
# Derives telephone-band cases from the recorded corpus (scripts/fetch-voices.sh) into a folder
# the race reads with --voices-folder: each male voice (and one female) as it is and through
# 300-3400 Hz with fourth-order edges (a telephone line, a microphone's low cut: the fundamental
# of a male voice 20-40 dB down), the derived one read against the clean one's pitch.
#   bash scripts/telephone-voices.sh OUT
#   bash scripts/race.sh --recorded-only --voices-folder OUT --cases "+5,+12" --only "Brovik Pax"
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: telephone-voices.sh OUT}
bash scripts/fetch-voices.sh
corpus=$(bash scripts/fetch-voices.sh --print-dir)
mkdir -p "$out/48000" "$out/44100"
head -n 1 "$corpus/manifest.tsv" > "$out/manifest.tsv"
for v in speech-m-el speech-m-ru speech-m-librivox speech-m-goforward bass-speech speech-f-allison; do
  row=$(grep -P "^$v\t" "$corpus/manifest.tsv")
  for r in 48000 44100; do
    cp "$corpus/$r/$v.wav" "$out/$r/$v.wav"
    sox -R "$corpus/$r/$v.wav" -e floating-point -b 32 "$out/$r/$v+tel.wav" \
      highpass 300 highpass 300 lowpass 3400 lowpass 3400 gain -n -3
  done
  printf '%s\n' "$row" >> "$out/manifest.tsv"
  printf '%s\tderived\t%s\t-\t%s\t-\t-\t-\t300-3400 Hz, two Butterworth sections at each edge (sox highpass/lowpass twice), peak normalised to -3 dBFS\n' \
    "$v+tel" "$(cut -f3 <<< "$row")" "$v" >> "$out/manifest.tsv"
done
echo "telephone-band voices in $out"
