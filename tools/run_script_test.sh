#!/usr/bin/env bash
# tools/run.sh as a newcomer without a display meets it, on a tree already built (so it costs
# little more than the self-test): the user's home is left as it was, and none of the daemons'
# lines (the buses, Xvfb, the accessibility registry) reaches the terminal; they are in the
# daemons' log instead.
# Usage: run_script_test.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: run_script_test.sh <build folder>}")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share"
echo "the user's own" >"$home/.config/own.txt"
listing() { (cd "$home" && find . -printf '%p %y %s %T@\n' | sort); }
before=$(listing)

status=0
out=$(cd "$root" && env -u DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
  -u XDG_RUNTIME_DIR -u DBUS_SESSION_BUS_ADDRESS -u QS_DAEMON_LOG HOME="$home" bash tools/run.sh "$build" 2>&1) || status=$?
fail() {
  echo "$out"
  echo "FAILED: $1" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "tools/run.sh exited with $status"

after=$(listing)
[ "$before" = "$after" ] || fail "the home changed: $(diff <(echo "$before") <(echo "$after") || true)"

# Lines only the daemons print.
daemons='dbus-daemon|Failed to set fd limit|Activating service|SpiRegistry|GNOME_KEYRING|xdg-desktop-portal|RealtimeKit|PipeWire|max threads|X connection to|_XSERVTrans|xkbcomp'
if grep -E "$daemons" <<<"$out" >/dev/null; then
  fail "a daemon's line reached the terminal: $(grep -E "$daemons" <<<"$out")"
fi
grep -q "Activating service" "$build/run/daemons.log" || fail "the daemons' log holds no line of the bus"
for want in run/screen.png run/quillsnap.log run/daemons.log "[自检] 句子翻译"; do
  grep -qF "$want" <<<"$out" || fail "the output does not mention $want"
done
[ -s "$build/run/screen.png" ] || fail "no screenshot"
echo "$out"
