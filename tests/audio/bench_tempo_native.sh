#!/usr/bin/env bash
# Not a test: the player's tempo stages against Debian's native libraries.
# SoundTouch (our tempo stage, algorithm 0) against libSoundTouch, Speedy
# (algorithm 1, with its non-linear speed-up) against bare libsonic at the
# same speed, and our stretch engine (algorithm 2, its default preset)
# against Rubber Band's R3 and R2 engines, music and speech, tempo 1.5 and
# 0.75. Bare sonic of our build goes against libsonic too, on its plain C
# paths (the same code as Debian's: what the two sides' compilers and Wine
# make of it) and with its SSE2 paths (what Speedy runs on): Speedy does
# sonic's work and its own analysis besides, so it is compared with the
# bare library of either side. Our side is
# bench_tempo.exe under Wine, one case a run; the native side is
# tests/audio/native/tempo_reference.cpp built here with the host's g++
# against Debian's own packages. Both time-scale the same WAV in memory with
# the player's settings and count seconds of audio per CPU second of their
# thread; both are pinned to the same cores. Rounds run every case, and both
# sides of a case, in a shuffled order. Prints per case the min / median /
# max of the per-round ratio ours / native of those figures, so above 1 ours
# takes less CPU (0.8: ours takes 1.25 times the native CPU).
#
#   bash tests/audio/bench_tempo_native.sh [build] [rounds=5] [cores=2,3]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
cores="${3:-2,3}"

missing=()
for p in g++ libsoundtouch-dev libsonic-dev librubberband-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
reference="$build/tests/bin/tempo_reference"
g++ -O2 -o "$reference" "$root/tests/audio/native/tempo_reference.cpp" -lSoundTouch -lsonic -lrubberband

source "$root/scripts/wine-env.sh"
start_wine
bench="$build/tests/bin/bench_tempo.exe"
fixtures="$build/tests/audio/fixtures"
[ -x "$reference" ] && [ -f "$bench" ] && [ -f "$fixtures/music.wav" ] || { echo "build bench_tempo first" >&2; exit 1; }

results="$(mktemp -d)"
trap 'rm -rf "$results"' EXIT
cases=()
for file in music speech; do
  for tempo in 1.5 0.75; do
    cases+=("$file soundtouch 0 $tempo" "$file sonic 1 $tempo" "$file sonic sonic $tempo" "$file sonic sonic-plain $tempo"
            "$file rubberband-r3 2 $tempo" "$file rubberband-r2 2 $tempo")
  done
done
for round in $(seq 1 "$rounds"); do
  while read -r file library algorithm tempo; do
    native="" ours=""
    for side in $(printf 'native\nours\n' | shuf); do
      if [ "$side" = native ]; then
        native="$(taskset -c "$cores" "$reference" "$fixtures/$file.wav" "$library" "$tempo" | sed -n 's/^rtf=//p')"
      else
        path="Z:${fixtures//\//\\}\\$file.wav"
        ours="$(taskset -c "$cores" "$WINE" "$bench" "$path" rounds=1 only="$algorithm" tempo="$tempo" </dev/null 2>/dev/null |
                sed -n "s/.*algorithm=$algorithm preset=0 tempo=[0-9.]* .*rtf=//p" | tr -d '\r')"
      fi
    done
    if [ -n "$native" ] && [ -n "$ours" ]; then
      echo "$ours $native" | awk '{ printf "%.4f\n", $1 / $2 }' >> "$results/$file-$library-$algorithm-$tempo"
      echo "round $round $file tempo $tempo: ours ($algorithm) $ours, native $library $native" >&2
    fi
  done < <(printf '%s\n' "${cases[@]}" | shuf)
done

echo "ours / Debian's native library, seconds of audio per CPU second, $rounds shuffled rounds, cores $cores"
for c in "${cases[@]}"; do
  set -- $c
  f="$results/$1-$2-$3-$4"
  [ -s "$f" ] || { echo "$1 $2 ($3) tempo $4: no figures"; continue; }
  case "$2-$3" in
    sonic-1) name="Speedy / libsonic" ;;
    sonic-sonic) name="our sonic (SSE2) / libsonic" ;;
    sonic-sonic-plain) name="our sonic (plain C) / libsonic" ;;
    rubberband-r3-*) name="stretch engine / Rubber Band R3" ;;
    rubberband-r2-*) name="stretch engine / Rubber Band R2" ;;
    *) name="SoundTouch stage / libSoundTouch" ;;
  esac
  sort -n "$f" | awk -v what="$1 tempo $4 $name" '{ v[NR] = $1 } END {
    printf "%-50s min %.2f  median %.2f  max %.2f\n", what, v[1], v[int((NR + 1) / 2)], v[NR] }'
done
