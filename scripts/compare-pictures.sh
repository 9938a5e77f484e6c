#!/usr/bin/env bash
# Compares the pictures the tests write (build/pictures) with a reference set, pixel for pixel:
# keep a copy of build/pictures before a change, run the editor and clip tests after it, then
#   bash scripts/compare-pictures.sh REFERENCE-FOLDER [PICTURES-FOLDER] [--allow NAME.png]...
# Prints every picture as identical, differing (with the number of pixels and a difference
# image next to it in PICTURES-FOLDER/diff/) or missing, and lists pictures new since the
# reference. Exits 1 when a picture differs or is missing, except those named with --allow
# (pictures a change is meant to alter).
set -euo pipefail

reference=${1:?usage: compare-pictures.sh REFERENCE-FOLDER [PICTURES-FOLDER] [--allow NAME.png]...}
shift
pictures="$(dirname "$0")/../build/pictures"
if [ $# -gt 0 ] && [ "$1" != "--allow" ]; then
    pictures=$1
    shift
fi
allowed=()
while [ $# -gt 0 ]; do
    [ "$1" = "--allow" ] && [ $# -ge 2 ] || { echo "unexpected argument: $1" >&2; exit 2; }
    allowed+=("$2")
    shift 2
done
command -v compare > /dev/null || { echo "compare (ImageMagick) is missing: bash scripts/setup.sh" >&2; exit 2; }

is_allowed() {
    local a
    for a in "${allowed[@]+"${allowed[@]}"}"; do [ "$a" = "$1" ] && return 0; done
    return 1
}

failed=0
mkdir -p "$pictures/diff"
for ref in "$reference"/*.png; do
    name=$(basename "$ref")
    new="$pictures/$name"
    note=""
    is_allowed "$name" && note=" (allowed to change)"
    if [ ! -f "$new" ]; then
        echo "missing    $name$note"
        is_allowed "$name" || failed=1
        continue
    fi
    # AE: the number of pixels that differ at all (no fuzz).
    if count=$(compare -metric AE "$ref" "$new" "$pictures/diff/$name" 2>&1); then
        rm -f "$pictures/diff/$name"
        echo "identical  $name"
    else
        echo "DIFFERS    $name: $count pixels$note"
        is_allowed "$name" || failed=1
    fi
done
for new in "$pictures"/*.png; do
    name=$(basename "$new")
    [ -f "$reference/$name" ] || echo "new        $name"
done
rmdir "$pictures/diff" 2> /dev/null || true
exit $failed
