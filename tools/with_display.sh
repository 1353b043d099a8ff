#!/usr/bin/env bash
# Runs a command with a private Xvfb display (started with -noreset) inside a D-Bus session,
# so tests find an accessibility bus and a session bus. Uses the existing DISPLAY when
# QS_KEEP_DISPLAY is set.
set -euo pipefail
if [ -z "${QS_KEEP_DISPLAY:-}" ]; then
  # Xvfb picks a free display itself and says which once it accepts connections, so runs started
  # side by side never take the same number.
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  read -r n <"$fifo"
  rm -f "$fifo"
  [ -n "${n:-}" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$n"
fi
unset NO_AT_BRIDGE
export GTK_A11Y=
dbus-run-session -- "$@"
