#!/usr/bin/env bash
# Holds a change to "behaviour unchanged": saves what a build does with fixed settings, then
# compares another build's output with it, byte for byte (the pictures pixel for pixel).
#   bash scripts/compare-behaviour.sh save REFERENCE-FOLDER [BUILD]     before the change
#   bash scripts/compare-behaviour.sh compare REFERENCE-FOLDER [BUILD]  after it
# BUILD defaults to build/ (built with ninja). What is saved and compared:
#   dump/      pax-behaviour-dump: processBlock output and display values, the worker's render
#              of a captured, a restored and a region-selected clip (region, peaks, pitch curve),
#              the melody MIDI file, state blobs with and without a clip
#   render/    pax-render of the dump's voice with several settings, a preset and a MIDI file,
#              and its melody command
#   text/      pax-render --help, --list-params, --list-presets, --version
#   lv2/       the Turtle files of the built LV2 bundle
#   pictures/  the PNGs the editor and clip tests write (they are run for it, under Xvfb when
#              there is no display)
# compare prints every file as identical, DIFFERS or missing, lists new files, and exits 1 when
# anything differs or is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

action=${1:?usage: compare-behaviour.sh save|compare REFERENCE-FOLDER [BUILD]}
reference=${2:?usage: compare-behaviour.sh save|compare REFERENCE-FOLDER [BUILD]}
build=${3:-build}
case "$action" in save | compare) ;; *) echo "unknown action: $action" >&2; exit 2 ;; esac

render=$build/tools/render/pax-render
dump=$build/tests/pax-behaviour-dump
bundle="$build/plugin/BrovikPax_artefacts/Release/LV2/Brovik Pax Free.lv2"
for f in "$render" "$dump"; do
    [ -x "$f" ] || { echo "missing $f: build first (ninja -C $build)" >&2; exit 2; }
done

with_display() {
    if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    else
        "$@"
    fi
}

# save_into FOLDER: everything above, written afresh.
save_into() {
    local out=$1
    rm -rf "$out"
    mkdir -p "$out/dump" "$out/render" "$out/text" "$out/lv2" "$out/pictures"
    "$dump" "$out/dump" > /dev/null
    rm -rf "$out/dump/renders"

    local voice=$out/dump/voice.wav
    r() {
        local name=$1
        shift
        "$render" "$voice" "$out/render/$name.wav" --quiet "$@"
    }
    r transpose+5 --set pitch=5
    r formant-5 --set formant=-5
    r quantize-a-minor --set mode=QUANTIZE --set key=A --set scale=MINOR
    r robot --set mode=ROBOT --set robotNote=D3
    r midi --midi "$out/dump/notes.mid" --set mode=MIDI --set glide=10
    r double-drive-tone --set double=on --set drive=40 --set tone="DARK 30" --set width=70
    r preset-octave-up --preset "Octave Up"
    r keep-latency --set pitch=-3 --keep-latency
    r block-1000 --set formant=2 --block 1000
    r link-mono --set pitch=7 --set link=on --channels 1
    "$render" "$voice" --melody "$out/render/melody.mid" --quiet
    "$render" "$voice" --melody-csv "$out/render/melody.csv" --quiet

    "$render" --help > "$out/text/help.txt"
    "$render" --list-params > "$out/text/list-params.txt"
    "$render" --list-presets > "$out/text/list-presets.txt"
    "$render" --version > "$out/text/version.txt"

    cp "$bundle"/*.ttl "$out/lv2/"

    rm -rf "$build/pictures"
    with_display ctest --test-dir "$build" -L '^(editor|clip)$' -j 6 -E '^DirectDevice$' --repeat until-pass:3 > "$out/pictures.log" 2>&1 \
        || { cat "$out/pictures.log"; echo "the editor and clip tests failed" >&2; return 1; }
    cp "$build"/pictures/*.png "$out/pictures/"
}

if [ "$action" = save ]; then
    save_into "$reference"
    echo "saved $(find "$reference" -type f | wc -l) files into $reference"
    exit 0
fi

[ -d "$reference" ] || { echo "no reference folder $reference (save one first)" >&2; exit 2; }
now=$build/behaviour-now
save_into "$now"

failed=0
for part in dump render text lv2; do
    for ref in "$reference/$part"/*; do
        name=$part/$(basename "$ref")
        if [ ! -f "$now/$name" ]; then
            echo "missing    $name"
            failed=1
        elif cmp -s "$ref" "$now/$name"; then
            echo "identical  $name"
        else
            echo "DIFFERS    $name"
            failed=1
        fi
    done
    for new in "$now/$part"/*; do
        [ -e "$reference/$part/$(basename "$new")" ] || echo "new        $part/$(basename "$new")"
    done
done
bash scripts/compare-pictures.sh "$reference/pictures" "$now/pictures" | sed 's/^/pictures: /' || failed=1

total=$(find "$reference" -type f ! -name '*.log' | wc -l)
if [ "$failed" = 0 ]; then
    echo "== all $total files identical"
else
    echo "== differences found (see above)"
fi
exit $failed
