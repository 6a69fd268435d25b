# Sourced by the run and test scripts (with $build set): a private Wine prefix
# in the build folder, created once and quietly, a persistent wineserver for
# it, a sound server of our own and, where there is no display, an X server
# of our own.
export WINEPREFIX="${WINEPREFIX:-$build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
xvfb_pids=""
own_displays=""
pulse_pid=""
pulse_dir=""

# The sinks of our sound server, null sinks that play in real time to
# nowhere: the default one, where whatever plays goes, and two that only the
# output tests choose (by their device names Quavelle_A and Quavelle_B) and
# record (tests/support/output_capture.h).
QUAVELLE_TEST_SINK_A=quavelle_a
QUAVELLE_TEST_SINK_B=quavelle_b

# Starts a PulseAudio server of our own, so that Wine's audio driver gives the
# player a real output device: its own runtime folder under the build folder
# (so test runs of several work trees never share one), its own state, no
# configuration read from /etc (-n) and no session bus or X11. Must run
# before any Wine process of the prefix: Wine's driver keeps what it found at
# its first start. Fails (and says why) when the server does not answer.
start_sound() {
  command -v pulseaudio >/dev/null || { echo "no sound server: pulseaudio is not installed" >&2; return 1; }
  mkdir -p "$build"
  pulse_dir="$(mktemp -d "$build/pulse.XXXXXX")"
  # A Unix socket path has room for about 100 bytes.
  if [ "${#pulse_dir}" -gt 80 ]; then rmdir "$pulse_dir"; pulse_dir="$(mktemp -d /tmp/quavelle-pulse.XXXXXX)"; fi
  chmod 700 "$pulse_dir"
  export XDG_RUNTIME_DIR="$pulse_dir"
  export PULSE_SERVER="unix:$pulse_dir/pulse/native"
  export PULSE_COOKIE="$pulse_dir/cookie"
  # Clients must never start a server of their own (in the shared home).
  printf 'autospawn = no\n' > "$pulse_dir/client.conf"
  export PULSE_CLIENTCONFIG="$pulse_dir/client.conf"
  export QUAVELLE_TEST_SINK_A QUAVELLE_TEST_SINK_B
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$pulse_dir" \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes --log-target=stderr \
      -L "module-null-sink sink_name=quavelle rate=44100 sink_properties=device.description=Quavelle" \
      -L "module-null-sink sink_name=$QUAVELLE_TEST_SINK_A rate=44100 sink_properties=device.description=Quavelle_A" \
      -L "module-null-sink sink_name=$QUAVELLE_TEST_SINK_B rate=44100 sink_properties=device.description=Quavelle_B" \
      -L "module-native-protocol-unix auth-anonymous=1" -L module-always-sink \
      </dev/null >"$pulse_dir/server.log" 2>&1 &
  pulse_pid=$!
  local i
  for i in $(seq 1 100); do
    if pactl info >/dev/null 2>&1; then
      pactl set-default-sink quavelle >/dev/null 2>&1 || true
      return 0
    fi
    kill -0 "$pulse_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "no sound server: pulseaudio did not start (see $pulse_dir/server.log)" >&2
  stop_sound
  return 1
}

stop_sound() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  pulse_pid=""
  [ -n "$pulse_dir" ] && rm -rf "$pulse_dir"
  pulse_dir=""
}

# Starts Xvfb on a free display unless one is given. Xvfb picks the number
# itself (-displayfd), so several test runs on one machine never race for one.
start_display() {
  [ -n "${DISPLAY:-}" ] && return
  new_display || return 1
  export DISPLAY="$started_display"
}

# Starts one more Xvfb, on a display Xvfb picks (-displayfd): its name (":N")
# in $started_display, its process added to those stop_wine ends.
new_display() {
  local fifo n="" pid
  started_display=""
  fifo="$(mktemp -u)"; mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  pid=$!
  read -r -t 10 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] || { kill "$pid" 2>/dev/null; echo "Xvfb did not start" >&2; return 1; }
  xvfb_pids="$xvfb_pids $pid"
  own_displays="$own_displays :$n"
  started_display=":$n"
}

# A persistent wineserver, warmed up by one throw-away program. The first
# program in a prefix starts Wine's long-lived helper processes (services,
# the COM service RpcSs): started by the warm-up, they neither inherit and
# hold open the output pipes of whatever test ctest runs first, nor make a
# player's start wait. (The desktop is not one of them: see hold_desktop.)
# Without the warm-up, a start now and then waited about 10 s for RpcSs
# before its window appeared ("Failed to start RpcSs service"); with it, ten
# starts in a row all showed the window within a second. scripts/run.sh and
# scripts/test.sh both start Wine through here.
#
# On an X server of our own the warm-up program sets the prefix's X11
# driver to unmanaged windows: with no window manager there, a managed
# top-level window's hide or destroy (a message box closing, a dialog
# ending) waited about 2 s for the manager's answer that never came, the
# window's thread held meanwhile. Windows has no such wait; unmanaged, it
# takes a few ms. On a display that has a window manager, it manages them.
start_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE" wineboot --init </dev/null >/dev/null 2>&1 || true
    "$WINESERVER" -w
  fi
  "$WINESERVER" -p </dev/null >/dev/null 2>&1
  local x11='HKCU\Software\Wine\X11 Driver' managed=(delete)
  case " $own_displays " in *" ${DISPLAY:-none} "*) managed=(add /d N) ;; esac
  "$WINE" reg "${managed[0]}" "$x11" /v Managed "${managed[@]:1}" /f </dev/null >/dev/null 2>&1 || true
}

# The player is a single instance per Wine session, so the tests that start
# it run one after another within a session. The test command runs a second
# session (prefix and wineserver of its own) beside the first, and the tests
# registered for it (QUAVELLE_WINE_SESSION=b, see cmake/QuavelleTesting.cmake)
# run there at the same time as the first session's. Both share the sound
# server (the output tests record sinks of their own), not the display: the
# second session has an X server of its own. With unmanaged windows Wine
# hands the X input focus to whatever window it activates, and a window of
# one session that lost the focus to the other's was told to cancel its mode
# (WM_CANCELMODE) while its own session still had it in front: a player's
# menu that a test was about to use closed under it. Within one session the
# front window moves first and nothing is cancelled, as on Windows.
start_wine_sessions() {
  local second="$WINEPREFIX-b" second_pid second_display="${DISPLAY:-}"
  if new_display; then second_display="$started_display"
  else echo "the second Wine session shares the display: a test's menu may close when the other takes the focus" >&2
  fi
  ( export WINEPREFIX="$second" DISPLAY="$second_display"; start_wine; hold_desktop ) &
  second_pid=$!
  start_wine
  hold_desktop || true
  if wait "$second_pid"; then
    export QUAVELLE_SECOND_WINEPREFIX="$second" QUAVELLE_SECOND_DISPLAY="$second_display"
  else
    echo "the second Wine session did not start: its tests wait for the first's" >&2
  fi
}

# Wine starts its desktop process (explorer.exe /desktop) whenever a program
# needs the desktop and none runs; it inherits that program's Unix output and
# quits a second after its last other client. A test that started it handed
# it ctest's output pipe, which then stayed open while any other test ran,
# and ctest ended that test, long passed, as timed out. A client of our own
# for the whole run starts it here, on /dev/null, and keeps it
# (tests/support/desktop_holder.cpp); stop_wine ends it with the wineserver.
hold_desktop() {
  local holder="$build/tests/bin/desktop_holder.exe" ready="$WINEPREFIX.desktop-held"
  rm -f "$ready"
  "$WINE" "$holder" "Z:${ready//\//\\}" </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 1 300); do
    [ -f "$ready" ] && return 0
    sleep 0.1
  done
  echo "the desktop holder did not start: a test may hold its output open past its end" \
    "($(df -h --output=avail "$build" | tail -n1 | tr -d ' ') free in $build)" >&2
  return 1
}

stop_wine() {
  "$WINESERVER" -k 2>/dev/null || true
  if [ -n "${QUAVELLE_SECOND_WINEPREFIX:-}" ]; then
    WINEPREFIX="$QUAVELLE_SECOND_WINEPREFIX" "$WINESERVER" -k 2>/dev/null || true
  fi
  local pid
  for pid in $xvfb_pids; do kill "$pid" 2>/dev/null || true; done
  xvfb_pids=""
  own_displays=""
  stop_sound
}
