#!/usr/bin/env bash
# Runs a command with a private Xvfb display (started with -noreset) and a private session bus
# of our own configuration (tools/test-bus/): the bus starts only the services in
# tools/test-bus/services (the accessibility bus), never one installed on the machine (a keyring,
# portals, a notification daemon), so the tests' fake services own their names every time.
# Uses the existing DISPLAY when QS_KEEP_DISPLAY is set. The daemons' output (Xvfb, the bus and
# what it starts) goes to the file QS_DAEMON_LOG names, else the bus's to stderr and Xvfb's nowhere.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
log=${QS_DAEMON_LOG:-}
tmp=$(mktemp -d)
xvfb=
bus=
cmd=
cleanup() {
  # What the command left running goes first: ctest waits until nothing holds the test's output
  # open, so a program that a failed or crashed test never stopped would hold up the whole run.
  # That is every process of the command's session, and any other that carries this run's
  # runtime folder (one that left the session), but for the bus's own, which end below.
  if [ -n "$cmd" ]; then
    pkill -KILL -s "$cmd" 2>/dev/null || true
    local f p stat
    for f in $(grep -lzxF "XDG_RUNTIME_DIR=$tmp/runtime" /proc/[0-9]*/environ 2>/dev/null); do
      p=${f#/proc/}
      p=${p%/environ}
      read -r stat <"/proc/$p/stat" 2>/dev/null || continue
      # The fields after the name: state, parent, process group.
      set -- ${stat##*) }
      [ "$3" = "$bus" ] || kill -KILL "$p" 2>/dev/null || true
    done
  fi
  # Then the bus and everything it started (the accessibility bus and its registry), so that no
  # X client of theirs outlives the display.
  if [ -n "$bus" ]; then
    kill -TERM -- "-$bus" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 -- "-$bus" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$bus" 2>/dev/null || true
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# Xvfb's start-up warnings (keymap, fonts) only to the log.
if [ -n "$log" ]; then exec 4>>"$log" 5>&4; else exec 4>&2 5>/dev/null; fi

if [ -z "${QS_KEEP_DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and says which once it accepts connections, so runs started
  # side by side never take the same number.
  mkfifo "$tmp/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$tmp/display" >&5 2>&5 &
  xvfb=$!
  read -r n <"$tmp/display"
  [ -n "${n:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
fi

# No settings daemon is started either: settings (the accessibility switch the bus keeps among
# them) stay in the memory of each process, and the user's own are never written.
export GSETTINGS_BACKEND=memory
# A runtime folder of this session's own, for the buses too: what a program keeps there (the
# tray's icon files) is never another session's, as displays run side by side.
mkdir -m 0700 "$tmp/runtime"
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 0700 "$tmp/bus"
sed -e "s|@SOCKET_DIR@|$tmp/bus|" -e "s|@SERVICE_DIR@|$here/test-bus/services|" \
  "$here/test-bus/session.conf.in" >"$tmp/session.conf"
mkfifo "$tmp/address"
# In a session of its own, so that stopping it stops what it started.
setsid dbus-daemon --config-file="$tmp/session.conf" --nofork --nopidfile --print-address=3 \
  3>"$tmp/address" >&4 2>&4 &
bus=$!
read -r address <"$tmp/address"
[ -n "${address:-}" ] || { echo "the session bus did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$address
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_PID NO_AT_BRIDGE
export GTK_A11Y=
# In a session of its own, so that cleanup finds whatever it leaves behind; a signal to this
# script reaches it.
setsid "$@" 4>&- 5>&- &
cmd=$!
trap 'kill -TERM -- "-$cmd" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
  wait "$cmd" && status=0 || status=$?
  # A trapped signal ends the wait early: the command's own end is waited for again.
  kill -0 "$cmd" 2>/dev/null || break
done
exit "$status"
