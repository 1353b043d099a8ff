#!/usr/bin/env bash
# Runs a command with a private Xvfb display (started with -noreset) inside a D-Bus session,
# so tests find an accessibility bus and a session bus. Uses the existing DISPLAY when
# QS_KEEP_DISPLAY is set.
set -euo pipefail
if [ -z "${QS_KEEP_DISPLAY:-}" ]; then
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.05
  done
  export DISPLAY=":$n"
fi
unset NO_AT_BRIDGE
export GTK_A11Y=
dbus-run-session -- "$@"
