#!/usr/bin/env bash
# Builds Quavelle and starts it under Wine with the files or addresses given,
# or with a short generated sample when none are given. Uses an X server of
# its own when there is no display.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUAVELLE_BUILD:-$root/build}"
export QUAVELLE_BUILD="$build"

bash "$root/scripts/build.sh"
source "$root/scripts/wine-env.sh"
trap stop_wine EXIT
start_display
start_wine

args=()
if [ $# -eq 0 ]; then
  args+=("$($WINE winepath -w "$build/sample/sample.wav" 2>/dev/null)")
else
  for f in "$@"; do
    case "$f" in
      http://*|https://*) args+=("$f") ;;
      *) args+=("$($WINE winepath -w "$(realpath "$f")" 2>/dev/null)") ;;
    esac
  done
fi
"$WINE" "$build/package/Quavelle/Quavelle.exe" "${args[@]}"
