# Sourced by the run and test scripts (with $build set): a private Wine prefix
# in the build folder, created once and quietly, a persistent wineserver for
# it and, where there is no display, an X server of our own.
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
xvfb_pid=""

# Starts Xvfb on a free display unless one is given. Xvfb picks the number
# itself (-displayfd), so several test runs on one machine never race for one.
start_display() {
  [ -n "${DISPLAY:-}" ] && return
  local fifo n=""
  fifo="$(mktemp -u)"; mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  read -r -t 10 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
}

# A persistent wineserver, warmed up: the first program in a prefix starts
# Wine's long-lived helper processes, which would otherwise inherit (and hold
# open) the output pipes of whatever test ctest runs first.
start_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  "$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
