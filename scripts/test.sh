#!/usr/bin/env bash
# Builds everything and runs every test under Wine (windows on an X server of
# our own when there is no display, sound to a sound server of our own, whose
# sinks the output tests record). Extra arguments go to ctest, e.g. -R speech.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUAVELLE_BUILD:-$root/build}"
export QUAVELLE_BUILD="$build"

bash "$root/scripts/build.sh"
source "$root/scripts/wine-env.sh"
trap stop_wine EXIT
start_sound || echo "the output tests will fail: they need the sound server" >&2
start_display
start_wine_sessions
cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
