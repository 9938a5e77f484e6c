#!/usr/bin/env bash
# pax-render as a whole program: peak resident memory of one long render, and the speed-up of
# a batch rendered on every core against one render at a time. Prints the figures with the
# machine's load while they were taken (timings on a shared machine are noisy: medians of
# --runs) and writes them to out/bench/render.txt. Not part of the tests.
#   bash bench/render.sh [--hours H] [--files N] [--seconds S] [--runs R] [--jobs "J..."]
# --jobs: the batch sizes measured against -j 1 (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

hours=1 files=64 seconds=60 runs=3 jobs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --hours) hours=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "usage: bash bench/render.sh [--hours H] [--files N] [--seconds S] [--runs R] [--jobs \"J...\"]" >&2; exit 2 ;;
  esac
done

# GNU time reports the peak resident memory of a process.
bash scripts/setup.sh time
[ -f build/build.ninja ] || bash scripts/configure.sh
ninja -C build pax-render pax-demo-voice >/dev/null
render="$root/build/tools/render/pax-render"
cores=$(nproc)
jobs=${jobs:-$cores}

work=$(mktemp -d "${TMPDIR:-/tmp}/pax-render-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p "$root/out/bench"
report="$root/out/bench/render.txt"
: > "$report"
say() { echo "$*" | tee -a "$report"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

say "pax-render $("$render" --version | cut -d' ' -f2), commit $(git -C "$root" rev-parse --short HEAD), $(date -u +%F\ %T) UTC"
say "machine: $cores cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), load average $(load)"

# A sung phrase at 48 kHz, repeated into the lengths needed.
"$root/build/tools/demo-voice/pax-demo-voice" voice.wav --rate 48000 >/dev/null

# --- memory: one long stereo file ------------------------------------------------------
length=$(awk -v h="$hours" 'BEGIN { print h * 3600 }')
say ""
say "memory: one ${hours} h 48 kHz stereo 16-bit input, --set pitch=5 (peak resident memory, GNU time)"
sox voice.wav -c 2 -b 16 long.wav repeat $(awk -v s="$length" 'BEGIN { print int(s / 8) + 1 }') trim 0 "$length"
sox voice.wav -c 2 -b 16 short.wav trim 0 5
for input in short.wav long.wav; do
  /usr/bin/time -f "%M %e %U %S" -o usage.txt "$render" "$input" out.wav --set pitch=5 --quiet
  read -r kb wall user sys < usage.txt
  audio=$(soxi -D "$input")
  say "$(printf '  %-9s %8.1f s of audio: peak %6.1f MB, %6.1f s wall, %6.1f x real time (load %s)' \
    "$input" "$audio" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$wall" \
    "$(awk -v a="$audio" -v w="$wall" 'BEGIN { print a / w }')" "$(load)")"
  rm -f out.wav
done
rm -f long.wav

# --- batch: many files, one render at a time and all at once --------------------------
say ""
say "batch: $files files of $seconds s (48 kHz mono 24-bit), --set pitch=5, median wall time of $runs runs"
sox voice.wav long-voice.wav repeat $(( seconds / 8 + 9 ))
mkdir -p in
for i in $(seq 1 "$files"); do
  sox long-voice.wav "in/take-$i.wav" trim $(( i % 8 )) "$seconds"
done
for j in 1 $jobs; do
  : > "times-$j.txt"
  for r in $(seq 1 "$runs"); do
    rm -rf "out-$j"
    before=$(load)
    /usr/bin/time -f "%e %U %S %M" -o usage.txt "$render" in --out-dir "out-$j" -j "$j" --set pitch=5 --quiet
    read -r wall user sys kb < usage.txt
    echo "$wall" >> "times-$j.txt"
    say "$(printf '  -j %-3s run %d: %6.2f s wall, %7.2f s CPU (%.1f s in the kernel), peak %5.0f MB (load before %s, after %s)' \
      "$j" "$r" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$sys" \
      "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$before" "$(load)")"
  done
done
# The same files as one process per file, as many at once (xargs -P, as GNU parallel would run
# them): the machine's own parallel speed under the same load, to compare the batch with.
widest=$(echo $jobs | tr ' ' '\n' | sort -n | tail -1)
: > times-xargs.txt
for r in $(seq 1 "$runs"); do
  rm -rf out-x && mkdir out-x
  before=$(load)
  /usr/bin/time -f "%e %U %S" -o usage.txt sh -c "ls in/*.wav | xargs -P '$widest' -I{} sh -c '\"$render\" {} out-x/\$(basename {}) --set pitch=5 --quiet'"
  read -r wall user sys < usage.txt
  echo "$wall" >> times-xargs.txt
  say "$(printf '  xargs -P %s run %d: %6.2f s wall, %7.2f s CPU (load before %s, after %s)' "$widest" "$r" "$wall" \
    "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$before" "$(load)")"
done
# The outputs do not depend on how many render at once.
for f in out-1/*.wav; do
  for j in $jobs x; do
    cmp -s "$f" "out-$j/$(basename "$f")" || { say "  outputs differ: $f, -j $j"; exit 1; }
  done
done
t1=$(median < times-1.txt)
audio=$(( files * seconds ))
say "$(printf '  -j 1: %.2f s (%.0f x real time)' "$t1" "$(awk -v a=$audio -v t="$t1" 'BEGIN { print a / t }')")"
for j in $jobs; do
  tj=$(median < "times-$j.txt")
  say "$(printf '  -j %s: %.2f s (%.0f x real time), speed-up %.2f = %.2f x the renders at once (goal >= 0.8)' "$j" "$tj" \
    "$(awk -v a=$audio -v t="$tj" 'BEGIN { print a / t }')" "$(awk -v a="$t1" -v b="$tj" 'BEGIN { print a / b }')" \
    "$(awk -v a="$t1" -v b="$tj" -v n="$j" 'BEGIN { print a / b / n }')")"
done
tx=$(median < times-xargs.txt)
tw=$(median < "times-$widest.txt")
say "$(printf '  one process per file, %s at once: %.2f s, speed-up %.2f; the batch -j %s reaches %.0f%% of it' "$widest" "$tx" \
  "$(awk -v a="$t1" -v b="$tx" 'BEGIN { print a / b }')" "$widest" "$(awk -v a="$tx" -v b="$tw" 'BEGIN { print 100 * a / b }')")"
say "outputs identical in every run; load average at the end: $(load)"
