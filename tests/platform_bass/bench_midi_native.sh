#!/usr/bin/env bash
# Not a test: the engine's MIDI rendering CPU against Debian's fluidsynth,
# both rendering the same General MIDI song (three minutes, instruments
# changing, drums, each channel with its reverb and chorus sends) with
# FluidR3_GM.sf2 at 128 voices, reverb and chorus on, to no output:
#   ours:   bench_bass_decode.exe under Wine, the engine decoding the song
#           (the CPU of its process, the font's thread included)
#   native: fluidsynth -F (its process's CPU: the samples the song needs
#           are loaded as the notes ask, as ours are)
# in two interpolations: linear on both sides, and our sinc against
# FluidSynth's highest (7th order). Both pinned to the same cores; rounds
# run the cases, and the sides of a case, in a shuffled order. Prints per
# case the min / median / max of the per-round CPU ratio ours / native
# (above 1: ours costs more), with the machine's load.
#
#   bash tests/platform_bass/bench_midi_native.sh [build] [rounds=5] [cores=2,3]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
cores="${3:-2,3}"
font=/usr/share/sounds/sf2/FluidR3_GM.sf2
seconds=180

ours="$build/tests/bin/bench_bass_decode.exe"
[ -f "$ours" ] || { echo "build bench_bass_decode first" >&2; exit 1; }
files="$build/tests/platform_bass/bench_midi_files"
mkdir -p "$files"
[ -f "$files/song.mid" ] || python3 "$root/tests/platform_bass/tools/make_bench_song.py" "$files/song.mid" "$seconds" sends
printf 'interp 1\n' > "$files/linear.cfg"
printf 'interp 7\n' > "$files/sinc.cfg"

source "$root/scripts/wine-env.sh"
start_wine
results="$(mktemp -d)"
trap 'rm -rf "$results"; stop_wine' EXIT

winpath() { echo "Z:${1//\//\\}"; }
# Seconds of audio per CPU second of one side in one interpolation.
rate() { # side interpolation
  case "$1" in
    ours)
      local sinc=""
      [ "$2" = sinc ] && sinc=sinc
      taskset -c "$cores" "$WINE" "$ours" "$(winpath "$files/song.mid")" "font=$(winpath "$font")" $sinc rounds=1 \
        </dev/null 2>/dev/null | sed -n 's/^decode .* rtf=//p' | tr -d '\r' ;;
    native)
      local cpu
      cpu="$( { TIMEFORMAT='%U %S'; time taskset -c "$cores" fluidsynth -q -ni -R 1 -C 1 -o synth.polyphony=128 \
                -o synth.dynamic-sample-loading=1 -r 44100 -f "$files/$2.cfg" -T raw -F /dev/null "$font" "$files/song.mid" \
                </dev/null >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }')"
      awk -v s="$seconds" -v c="$cpu" 'BEGIN { if (c > 0) printf "%.1f\n", s / c }' ;;
  esac
}

declare -A r
for round in $(seq 1 "$rounds"); do
  for interp in $(printf '%s\n' linear sinc | shuf); do
    r=()
    for side in $(printf '%s\n' ours native | shuf); do
      r[$side]="$(rate "$side" "$interp" || true)"
    done
    echo "round $round $interp: ours ${r[ours]:-?}  native ${r[native]:-?} (audio seconds per CPU second)" >&2
    [[ "${r[ours]:-}" =~ ^[0-9.]+$ && "${r[native]:-}" =~ ^[0-9.]+$ ]] || continue
    awk -v a="${r[ours]}" -v b="${r[native]}" 'BEGIN { printf "%.4f\n", b / a }' >> "$results/$interp"
  done
done

echo "MIDI rendering CPU, ours / fluidsynth, $rounds shuffled rounds, cores $cores (load $(cut -d' ' -f1-3 /proc/loadavg))"
for interp in linear sinc; do
  [ -s "$results/$interp" ] || continue
  sort -n "$results/$interp" | awk -v what="$interp" '{ v[NR] = $1 } END {
    printf "%-8s min %.2f  median %.2f  max %.2f\n", what, v[1], v[int((NR + 1) / 2)], v[NR] }'
done
