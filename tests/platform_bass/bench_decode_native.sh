#!/usr/bin/env bash
# Not a test: the engine's decode CPU against Debian's native libavcodec.
# AAC-LC, WMA 2, TTA, WavPack, ALAC and Vorbis, encoded here by Debian's
# ffmpeg and oggenc from three minutes of varied sound (a General MIDI song
# rendered by fluidsynth with changing instruments and drums, then noise
# with a tremolo and a sweep). Three sides decode each file to float frames
# and count seconds of audio per CPU second:
#   ours:   bench_bass_decode.exe, the engine from the file, under Wine (the
#           CPU of its process: the engine decodes these formats ahead on a
#           thread of its own)
#   plain:  bench_ffmpeg_reference.exe, native/decode_reference.cpp against
#           our FFmpeg build, from memory, under Wine (Vorbis through its
#           Ogg demuxer; the engine reads the Ogg pages itself and hands the
#           packets to the same decoder)
#   native: the same program built with the host's g++ against Debian's
#           libavcodec, from memory
# (the two reference sides single-threaded, counting their thread's CPU)
# and for Vorbis Debian's oggdec besides (its process's CPU, three runs).
# All pinned to the same cores. Rounds run every case, and the sides of a
# case, in a shuffled order. Prints per case the min / median / max of the
# per-round CPU ratio (above 1: ours costs more):
#   ours / native, plain / native, ours / plain, ours / oggdec
#
#   bash tests/platform_bass/bench_decode_native.sh [build] [rounds=5] [cores=2,3] [files, e.g. "vorbis.ogg"]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
rounds="${2:-5}"
cores="${3:-2,3}"

bin="$build/tests/bin"
ours="$bin/bench_bass_decode.exe"
plain="$bin/bench_ffmpeg_reference.exe"
[ -f "$ours" ] && [ -f "$plain" ] || { echo "build bench_bass_decode and bench_ffmpeg_reference first" >&2; exit 1; }
native="$bin/decode_reference"
g++ -O2 -I"$root" -o "$native" "$root/tests/platform_bass/native/decode_reference.cpp" -lavformat -lavcodec -lavutil

# The files, made once per build folder.
files="$build/tests/platform_bass/bench_decode_files"
if [ ! -f "$files/.done" ]; then
  rm -rf "$files"; mkdir -p "$files"
  python3 "$root/tests/platform_bass/tools/make_bench_song.py" "$files/song.mid" 150
  fluidsynth -q -ni -g 0.6 -r 44100 -F "$files/song.wav" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$files/song.mid" \
    </dev/null >/dev/null 2>&1
  sox -q "$files/song.wav" -r 44100 -c 2 -b 16 "$files/music.wav" trim 0 150
  sox -q -n -r 44100 -c 2 -b 16 "$files/noise.wav" synth 15 pinknoise synth 15 sine amod 3 vol 0.5
  sox -q -n -r 44100 -c 2 -b 16 "$files/sweep.wav" synth 15 sine 60-12000 sine 12000-60 vol 0.5
  sox -q "$files/music.wav" "$files/noise.wav" "$files/sweep.wav" "$files/source.wav"
  ff=(ffmpeg -hide_banner -loglevel error -y -i "$files/source.wav")
  "${ff[@]}" -c:a aac -b:a 160k "$files/aac-lc.m4a"
  "${ff[@]}" -c:a wmav2 -b:a 160k "$files/wma2.wma"
  "${ff[@]}" -c:a tta "$files/tta.tta"
  "${ff[@]}" -c:a wavpack "$files/wavpack.wv"
  "${ff[@]}" -c:a alac "$files/alac.m4a"
  oggenc --quiet -q 5 -o "$files/vorbis.ogg" "$files/source.wav"
  rm -f "$files"/{song,music,noise,sweep}.wav
  touch "$files/.done"
fi
cases=(${4:-aac-lc.m4a wma2.wma tta.tta wavpack.wv alac.m4a vorbis.ogg})

source "$root/scripts/wine-env.sh"
start_wine
results="$(mktemp -d)"
trap 'rm -rf "$results"; stop_wine' EXIT

winpath() { echo "Z:${1//\//\\}"; }
# Seconds of audio per CPU second of one side on one file.
rate() { # side file
  local f="$files/$2"
  case "$1" in
    native) taskset -c "$cores" "$native" "$f" | sed -n 's/^rtf=//p' ;;
    plain) taskset -c "$cores" "$WINE" "$plain" "$(winpath "$f")" </dev/null 2>/dev/null | sed -n 's/^rtf=//p' | tr -d '\r' ;;
    ours) taskset -c "$cores" "$WINE" "$ours" "$(winpath "$f")" rounds=1 </dev/null 2>/dev/null |
            sed -n 's/^decode .* rtf=//p' | tr -d '\r' ;;
    oggdec)
      local seconds cpu
      seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$f")"
      cpu="$( { TIMEFORMAT='%U %S'; time { for _ in 1 2 3; do taskset -c "$cores" oggdec -Q -o /dev/null "$f"; done; }; } 2>&1 |
              awk '{ print $1 + $2 }')"
      awk -v s="$seconds" -v c="$cpu" 'BEGIN { if (c > 0) printf "%.1f\n", 3 * s / c }' ;;
  esac
}

# The per-round CPU ratio of two sides into the case's results: the CPU of
# the first over that of the second.
declare -A r
ratio() { # first second name
  [[ "${r[$1]:-}" =~ ^[0-9.]+$ && "${r[$2]:-}" =~ ^[0-9.]+$ ]] || return 0
  awk -v a="${r[$1]}" -v b="${r[$2]}" 'BEGIN { printf "%.4f\n", b / a }' >> "$results/$file-$3"
}

for round in $(seq 1 "$rounds"); do
  for file in $(printf '%s\n' "${cases[@]}" | shuf); do
    sides="native ours plain"
    [ "$file" = vorbis.ogg ] && sides="native ours plain oggdec"
    r=()
    for side in $(printf '%s\n' $sides | shuf); do
      r[$side]="$(rate "$side" "$file" || true)"
    done
    echo "round $round $file: $(for s in $sides; do printf '%s %s  ' "$s" "${r[$s]:-?}"; done)" >&2
    ratio ours native ours-native
    ratio plain native plain-native
    ratio ours plain ours-plain
    ratio ours oggdec ours-oggdec
  done
done

echo "decode CPU, ours / Debian's native, $rounds shuffled rounds, cores $cores (load $(cut -d' ' -f1-3 /proc/loadavg))"
for file in "${cases[@]}"; do
  for what in ours-native plain-native ours-plain ours-oggdec; do
    f="$results/$file-$what"
    [ -s "$f" ] || continue
    case "$what" in
      ours-native) name="engine / libavcodec" ;;
      plain-native) name="our FFmpeg build / libavcodec" ;;
      ours-plain) name="engine / our FFmpeg build" ;;
      ours-oggdec) name="engine / oggdec" ;;
    esac
    sort -n "$f" | awk -v what="${file%.*} $name" '{ v[NR] = $1 } END {
      printf "%-42s min %.2f  median %.2f  max %.2f\n", what, v[1], v[int((NR + 1) / 2)], v[NR] }'
  done
done
