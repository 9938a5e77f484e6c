#!/usr/bin/env bash
# The corpus of recorded voices: fetched from Debian packages at run time (apt-get download,
# dpkg-deb), converted to mono 32-bit float WAV at 48 and 44.1 kHz, plus hard cases derived
# from them in code (room noise, reverb, a guitar or a pad chord under the voice, pitched down
# to a bass range and up to a soprano range). Nothing of it goes into git.
#
#   bash scripts/fetch-voices.sh [--print-dir] [--force]
#
# The corpus lands in $PAX_VOICES_DIR, by default ~/.cache/brovik-pax/voices (shared by every
# work tree), as CORPUS/48000/NAME.wav and CORPUS/44100/NAME.wav with CORPUS/manifest.tsv
# (one line per voice: name, kind, sex, median f0, reference voice, package, path, licence,
# processing) and CORPUS/ATTRIBUTION.txt. A finished corpus is left alone (the call returns at
# once); --force builds it again. --print-dir prints the corpus folder and nothing else.
# Exit status: 0 ready, 3 Debian's archive (or a tool) could not be reached: nothing usable.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

corpus_id=corpus-1 # change when a voice's definition changes: the cache is rebuilt
base="${PAX_VOICES_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/brovik-pax/voices}"
dir="$base/$corpus_id"

force=0
for a in "$@"; do
  case "$a" in
    --print-dir) echo "$dir"; exit 0 ;;
    --force) force=1 ;;
    *) echo "fetch-voices: unknown option $a" >&2; exit 2 ;;
  esac
done

if [ "$force" = 0 ] && [ -f "$dir/.complete" ] && [ -L "$base/current" ]; then
  echo "voices: corpus ready in $dir"
  exit 0
fi

mkdir -p "$base"
# One builder at a time: work trees share the cache.
exec 9> "$base/.lock"
flock 9
if [ "$force" = 0 ] && [ -f "$dir/.complete" ]; then
  ln -sfn "$corpus_id" "$base/current"
  echo "voices: corpus ready in $dir"
  exit 0
fi

unreachable() {
  echo "voices: $1" >&2
  echo "voices: the recorded-voice corpus is not available; its measurements are skipped" >&2
  exit 3
}

# Decoders, the resampler and the offline pitch shifter for the derived cases.
bash scripts/setup.sh sox libsox-fmt-mp3 ffmpeg rubberband-cli > /dev/null ||
  unreachable "could not install sox, libsox-fmt-mp3, ffmpeg, rubberband-cli"

work=$(mktemp -d "$base/.build.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/src"
mkdir -p "$src" "$work/debs" "$work/48000" "$work/44100"
manifest="$work/manifest.tsv"
printf 'name\tkind\tsex\tmedian_f0_hz\treference\tpackage\tpath\tlicence\tprocessing\n' > "$manifest"

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
updated=0
declare -A version_of

# fetch PKG VERSION: the package's files under $src/PKG (the version of Debian 12 that the
# corpus was made from when the archive still has it, else the archive's own).
fetch() {
  local pkg=$1 want=$2 deb
  [ -n "${version_of[$pkg]:-}" ] && return 0
  (
    cd "$work/debs"
    apt-get download -q "$pkg=$want" > /dev/null 2>&1 || apt-get download -q "$pkg" > /dev/null 2>&1
  ) || {
    if [ "$updated" = 0 ]; then
      updated=1
      "${sudo_cmd[@]}" apt-get update -qq > /dev/null 2>&1 || true
      (cd "$work/debs" && { apt-get download -q "$pkg=$want" > /dev/null 2>&1 || apt-get download -q "$pkg" > /dev/null 2>&1; }) ||
        unreachable "could not download $pkg from Debian's archive"
    else
      unreachable "could not download $pkg from Debian's archive"
    fi
  }
  deb=$(ls "$work/debs/${pkg}_"*.deb | head -n 1)
  version_of[$pkg]=$(dpkg-deb -f "$deb" Version)
  mkdir -p "$src/$pkg"
  dpkg-deb -x "$deb" "$src/$pkg"
  rm -f "$deb" # the large ones (fluid-soundfont-gm, festvox-ru) are not kept
}

# Output format of every corpus file: mono, 32-bit float, peak normalised to -3 dBFS.
to_corpus() { # IN NAME [extra sox effects...]
  local in=$1 name=$2
  shift 2
  sox -R "$in" -e floating-point -b 32 "$work/48000/$name.wav" remix - "$@" gain -6 rate -v 48000 gain -n -3
  sox -R "$work/48000/$name.wav" -e floating-point -b 32 "$work/44100/$name.wav" rate -v 44100
}

add() { # NAME KIND SEX F0 REFERENCE PKG PATH LICENCE PROCESSING
  local pkg=$6
  local v=""
  [ "$pkg" != "-" ] && v="${version_of[$pkg]}"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$pkg${v:+=$v}" "$7" "$8" "$9" >> "$manifest"
}

lic_scratch="CC-BY-SA-3.0 (Scratch media, MIT Media Lab; debian/copyright: Files Help/* Media/* Projects)"
lic_fluid="MIT (FluidR3 GM, Frank Wen)"
lic_sphinx="BSD-2-clause (Carnegie Mellon University; debian/copyright: Files *)"
lic_allison="CC-BY-SA-3.0 (Allison Smith / Digium, Asterisk core sounds)"
lic_ktuberling="GPL-2+ (KTuberling data, KDE; debian/copyright: Files *)"
lic_festvox="BSD-like (Nickolay V. Shmyrev 2005; the notice is kept, modifications are marked)"
norm="mono, resampled (sox rate -v), peak normalised to -3 dBFS"

echo "voices: fetching the packages"
fetch scratch 1.4.0.6~dfsg1-6.1
fetch pocketsphinx-testdata 0.8+5prealpha+1-15
fetch asterisk-core-sounds-en-g722 1.6.1-1
fetch ktuberling-data 4:22.12.3-1
fetch fluid-soundfont-gm 3.1-5.3
fetch festvox-ru 0.5+dfsg-6

echo "voices: converting"
# Speech.
a=/usr/share/asterisk/sounds/en_US_f_Allison/vm-intro.g722
ffmpeg -loglevel error -y -f g722 -i "$src/asterisk-core-sounds-en-g722$a" "$work/allison.wav"
to_corpus "$work/allison.wav" speech-f-allison
add speech-f-allison speech F 199 - asterisk-core-sounds-en-g722 "$a" "$lic_allison" "G.722 decoded by ffmpeg (16 kHz, content to 7 kHz); $norm"

k=/usr/share/ktuberling/sounds
words() { # LANG OUT WORD...: the words one after another, 0.25 s of silence after each
  local lang=$1 out=$2 parts=() i=0
  shift 2
  for w in "$@"; do
    sox -R "$src/ktuberling-data$k/$lang/$w.ogg" -e floating-point -b 32 "$work/w$i.wav" remix - rate -v 44100 pad 0 0.25
    parts+=("$work/w$i.wav")
    i=$((i + 1))
  done
  sox -R "${parts[@]}" "$out"
}
words uk "$work/uk.wav" robot_workshop_rocket sunglasses tv_caravan butterflies_purple_shape
to_corpus "$work/uk.wav" speech-f-uk
add speech-f-uk speech F 242 - ktuberling-data "$k/uk/{robot_workshop_rocket,sunglasses,tv_caravan,butterflies_purple_shape}.ogg" \
  "$lic_ktuberling" "the four words joined with 0.25 s of silence after each; $norm"
words el "$work/el.wav" moon_fallingstar moon_moonwalker sunglasses earring
to_corpus "$work/el.wav" speech-m-el
add speech-m-el speech M 154 - ktuberling-data "$k/el/{moon_fallingstar,moon_moonwalker,sunglasses,earring}.ogg" \
  "$lic_ktuberling" "the four words joined with 0.25 s of silence after each; $norm"

p=/usr/share/pocketsphinx/test/data
sox -R -t raw -r 16000 -e signed -b 16 -c 1 "$src/pocketsphinx-testdata$p/goforward.raw" "$work/goforward.wav"
to_corpus "$work/goforward.wav" speech-m-goforward
add speech-m-goforward speech M 114 - pocketsphinx-testdata "$p/goforward.raw" "$lic_sphinx" "raw 16 kHz 16-bit read as such; $norm"
l=$p/librivox/sense_and_sensibility_01_austen_64kb-0930.wav
to_corpus "$src/pocketsphinx-testdata$l" speech-m-librivox
add speech-m-librivox speech M 93 - pocketsphinx-testdata "$l" "$lic_sphinx" "$norm"

r=/usr/share/festival/voices/russian/msu_ru_nsh_clunits/wav/ru_0274.wav
to_corpus "$src/festvox-ru$r" speech-m-ru
add speech-m-ru speech M 138 - festvox-ru "$r" "$lic_festvox" "$norm (modified from the original recording)"

# Singing: a cappella takes.
v=/usr/share/scratch/Media/Sounds/Vocals
for take in Doy-doy-doy:doy:284 Hey-yay-hey:hey:343 Got-inspiration:inspiration:418 Oooo-badada:oooo:454 Sing-me-a-song:song:302; do
  IFS=: read -r file short f0 <<< "$take"
  to_corpus "$src/scratch$v/$file.mp3" "sing-f-$short"
  add "sing-f-$short" singing F "$f0" - scratch "$v/$file.mp3" "$lic_scratch" "MP3 decoded by sox; $norm"
done

# Sustained sung vowels of one voice at known notes, read from the sound font's sample data.
sf=/usr/share/sounds/sf2/FluidR3_GM.sf2
for s in solo_vox_c2:c3:131 solo_vox_c3:c4:261 solo_vox_c4:c5:523 solo_vox_c5:c6:1048; do
  IFS=: read -r sample note f0 <<< "$s"
  read -r rate _ < <(perl scripts/sf2-sample.pl "$src/fluid-soundfont-gm$sf" "$sample" "$work/$sample.raw" 2.5)
  sox -R -t raw -r "$rate" -e signed -b 16 -c 1 "$work/$sample.raw" "$work/$sample.wav" fade 0 -0 0.05
  to_corpus "$work/$sample.wav" "vowel-$note"
  add "vowel-$note" vowel "?" "$f0" - fluid-soundfont-gm "$sf#$sample" "$lic_fluid" \
    "sample read from the SF2 sample chunk ($rate Hz), its loop repeated to 2.5 s, 50 ms fade-out; $norm"
done

echo "voices: deriving the hard cases"
# level_db FILE: RMS level (dBFS) of the whole file.
level_db() { sox "$1" -n stats 2>&1 | awk '/^RMS lev dB/ {print $4}'; }
# mix NAME VOICE BLEED DB DESCRIPTION: the bleed DB dB under the voice's RMS, mixed under it.
mix_under() {
  local name=$1 voice=$2 bleed=$3 db=$4 what=$5
  local lv lb
  lv=$(level_db "$work/48000/$voice.wav")
  lb=$(level_db "$bleed")
  sox -R -m "$work/48000/$voice.wav" "|sox -R $bleed -p gain $(awk -v a="$lv" -v b="$lb" -v d="$db" 'BEGIN{printf "%.2f", a - b - d}')" \
    "$work/mix.wav" trim 0 "$(soxi -D "$work/48000/$voice.wav")"
  to_corpus "$work/mix.wav" "$name"
  add "$name" derived F - "$voice" - - "as $voice" "$voice with $what mixed ${db} dB under its RMS; made by scripts/fetch-voices.sh (sox -R, deterministic)"
}
take=sing-f-hey
seconds=$(soxi -D "$work/48000/$take.wav")
sox -R -n -r 48000 -c 1 -e floating-point -b 32 "$work/noise.wav" synth "$seconds" pinknoise highpass 40 lowpass 6000
mix_under "$take+noise" "$take" "$work/noise.wav" 30 "room noise (pink noise, 40 Hz .. 6 kHz)"
# Guitar: G and C major chords strummed (plucked strings) every 1.2 s.
strum() {
  sox -R -n -r 48000 -c 6 -p synth 1.2 "${@:2}" delay 0 0.012 0.024 0.036 0.048 0.06 |
    sox -R -p "$1" remix -
}
strum "$work/g.wav" pluck G2 pluck B2 pluck D3 pluck G3 pluck B3 pluck G4
strum "$work/c.wav" pluck C3 pluck E3 pluck G3 pluck C4 pluck E4 pluck G4
sox -R "$work/g.wav" "$work/c.wav" "$work/gc.wav"
sox -R "$work/gc.wav" "$work/guitar.wav" repeat 6
mix_under "$take+guitar" "$take" "$work/guitar.wav" 15 "a strummed guitar chord (G, C; plucked strings) every 1.2 s"
# Pad: a held C major chord of slightly detuned sawtooths through a low-pass.
sox -R -n -r 48000 -c 6 -p synth "$seconds" sawtooth 130.81 sawtooth 131.40 sawtooth 164.81 \
  sawtooth 196.00 sawtooth 196.70 sawtooth 261.63 | sox -R -p "$work/pad.wav" remix - lowpass 1800 fade 0.2 "$seconds" 0.2
mix_under "$take+pad" "$take" "$work/pad.wav" 15 "a held pad chord (C major, detuned sawtooths, 1.8 kHz low-pass)"

reverb() { # NAME VOICE: the voice in a hall (sox reverb: 60 % reverberance, room scale 90, 20 ms pre-delay)
  sox -R "$work/48000/$2.wav" "$work/rev.wav" gain -6 pad 0 0.4 reverb 60 40 90 100 20 0
  sox -R "$work/rev.wav" "$work/revt.wav" trim 0 "$(soxi -D "$work/48000/$2.wav")"
  to_corpus "$work/revt.wav" "$1"
  add "$1" derived "$3" - "$2" - - "as $2" "$2 with hall reverb (sox reverb 60 40 90 100 20, wet and dry); made by scripts/fetch-voices.sh"
}
reverb "$take+reverb" "$take" F
reverb speech-f-allison+reverb speech-f-allison F

pitched() { # NAME VOICE SEMITONES SEX F0: pitched with Rubber Band R3, formants kept (offline)
  rubberband -q -3 -F -p "$3" "$work/48000/$2.wav" "$work/pitched.wav" > /dev/null 2>&1
  to_corpus "$work/pitched.wav" "$1"
  add "$1" derived "$4" "$5" "$1" - - "as $2" "$2 pitched $3 semitones by rubberband -3 -F (rubberband-cli, offline, formants kept)"
}
pitched bass-speech speech-m-librivox -5 M 70
pitched bass-vowel vowel-c3 -12 M 65
pitched bass-sing sing-f-doy -22 M 80
pitched soprano-oooo sing-f-oooo 10 F 810
pitched soprano-inspiration sing-f-inspiration 11 F 790

cat > "$work/ATTRIBUTION.txt" << EOF
Recorded voices used to measure Brovik Pax Free. They are fetched from Debian's packages by
scripts/fetch-voices.sh and converted or mixed locally; none is distributed with the project.
Each line of manifest.tsv names the voice's package and version, its path in the package, its
licence (from the package's debian/copyright) and how it was changed. Voices marked "derived"
are made from the voices named as their reference, with generated sounds mixed in or pitched
by Rubber Band; they carry the licence of their reference voice.

Credits: Scratch media (MIT Media Lab, CC-BY-SA-3.0); FluidR3 GM sound font (Frank Wen, MIT);
CMU Sphinx test data (Carnegie Mellon University, BSD-2-clause); Asterisk core sounds, voice of
Allison Smith (Digium, CC-BY-SA-3.0); KTuberling data (KDE, GPL-2+); festvox-ru msu_ru_nsh
(Nickolay V. Shmyrev 2005, BSD-like: "Copyright (c) 2005 Nickolay V. Shmyrev", recording
modified: resampled and normalised).
EOF

rm -rf "$src" "$work/debs" "$work"/*.wav "$work"/*.raw
rm -rf "$dir"
chmod 755 "$work"
mv "$work" "$dir"
trap - EXIT
touch "$dir/.complete"
# Readers find the corpus through this name (the folder's own name changes with corpus_id).
ln -sfn "$corpus_id" "$base/current"
echo "voices: corpus ready in $dir ($(($(wc -l < "$dir/manifest.tsv") - 1)) voices at 48000 and 44100 Hz)"
