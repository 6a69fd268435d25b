#!/usr/bin/env bash
# Builds Quavelle and starts it under Wine with the files given, or with a
# short generated sample when none are given. Uses an X server of its own when
# there is no display, and a sound server of its own when none answers (the
# sound then goes to a silent device that plays in real time). The build, Wine
# and the sound system write to logs in the build folder; the terminal shows
# what plays and whether there is a sound device.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUAVELLE_BUILD:-$root/build}"
export QUAVELLE_BUILD="$build"

say() { echo "run.sh: $*"; }

# The player takes only existing files from its command line: addresses reach
# it in a temporary playlist file.
files=() addresses=()
for arg in "$@"; do
  case "$arg" in
    http://*|https://*) addresses+=("$arg") ;;
    *)
      if [ -f "$arg" ]; then files+=("$(realpath "$arg")")
      else say "no such file, left out: $arg"; fi ;;
  esac
done
if [ $# -gt 0 ] && [ ${#files[@]} -eq 0 ] && [ ${#addresses[@]} -eq 0 ]; then
  say "nothing to play"
  exit 2
fi

mkdir -p "$build"
build_log="$build/run-build.log"
say "building (log: $build_log)"
if ! bash "$root/scripts/build.sh" >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  say "the build failed"
  exit 1
fi

source "$root/scripts/wine-env.sh"
address_list=""
trap 'stop_wine; [ -z "$address_list" ] || rm -f "$address_list"' EXIT
# A sound server that answers already (a desktop's) plays it; asking must not
# start one in the home folder.
printf 'autospawn = no\n' > "$build/run-client.conf"
if PULSE_CLIENTCONFIG="$build/run-client.conf" pactl info >/dev/null 2>&1; then
  :
elif ! start_sound 2>/dev/null; then
  say "no sound server could be started (pulseaudio)"
else
  say "no sound device here: Quavelle plays in real time to a silent one"
fi
start_display
start_wine

winpath() { "$WINE" winepath -w "$1" 2>/dev/null; }
args=()
if [ $# -eq 0 ]; then
  files=("$build/sample/sample.wav")
fi
for f in "${files[@]}"; do
  args+=("$(winpath "$f")")
  say "playing $f"
done
if [ ${#addresses[@]} -gt 0 ]; then
  address_list="$(mktemp --suffix=.m3u "$build/run-addresses.XXXXXX")"
  printf '%s\n' "#EXTM3U" "${addresses[@]}" > "$address_list"
  args+=("$(winpath "$address_list")")
  for a in "${addresses[@]}"; do say "playing $a"; done
fi

# The player's own word that it found no sound device comes from its log.
player_log="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Quavelle/quavelle.log"
mkdir -p "$(dirname "$player_log")"; touch "$player_log"
tail -n 0 -F --pid=$$ "$player_log" 2>/dev/null | grep --line-buffered -o 'No sound device was found.*' \
  | sed -u 's/^/run.sh: /' &
run_log="$build/run-wine.log"
say "Wine and sound messages: $run_log"
"$WINE" "$build/package/Quavelle/Quavelle.exe" "${args[@]}" >"$run_log" 2>&1
