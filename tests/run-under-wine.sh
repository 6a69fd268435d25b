#!/usr/bin/env bash
# Runs one Windows test program under Wine with the test prefix. The test
# command (scripts/test.sh) starts the persistent wineserver and the X server;
# run alone, this falls back to the build folder's prefix.
set -u
export WINEPREFIX="${WINEPREFIX:-${QUAVELLE_WINEPREFIX_DEFAULT:-$HOME/.wine-quavelle-tests}}"
# A test of the second session runs there, on its display, when the test
# command started one.
if [ "${QUAVELLE_WINE_SESSION:-}" = b ] && [ -n "${QUAVELLE_SECOND_WINEPREFIX:-}" ]; then
  export WINEPREFIX="$QUAVELLE_SECOND_WINEPREFIX"
  [ -n "${QUAVELLE_SECOND_DISPLAY:-}" ] && export DISPLAY="$QUAVELLE_SECOND_DISPLAY"
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec /usr/lib/wine/wine64 "$@"
