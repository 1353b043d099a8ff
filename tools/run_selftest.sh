#!/usr/bin/env bash
# The display part of tools/run.sh: runs <build>/app/quillsnap with its popup self-test on the
# current display (tools/with_display.sh gives it one), which leaves a picture of each stage in
# <build>/run/shots/; then a second start brings the settings window forward, a screenshot of
# the screen goes to <build>/run/screen.png, and the program is stopped.
# Usage: run_selftest.sh <build dir> [root that the printed paths start from]
set -euo pipefail
build=${1:?usage: run_selftest.sh <build dir> [root]}
base=${2:-/}
show() { realpath -m --relative-base="$base" "$1"; }
run=$build/run
shots=$run/shots
log=$run/quillsnap.log
rm -rf "$shots"
mkdir -p "$shots"
: >"$log"

# Waits up to $1 seconds for the program's log to hold the pattern $2.
wait_log() {
  local limit=$(($1 * 20))
  for _ in $(seq "$limit"); do
    grep -q -- "$2" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

QUILLSNAP_SELFTEST=popup QUILLSNAP_SHOTS="$shots" "$build/app/quillsnap" >"$log" 2>&1 &
pid=$!
echo "   started the program (pid $pid); its log: $(show "$log")"
stop() { kill -TERM "$pid" 2>/dev/null || true; }
trap stop EXIT

if ! wait_log 60 "Quillsnap 已启动"; then
  echo "the program did not start; the end of its log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
echo "   started; the self-test shows the popup's stages (about 10 s)"
# The sentence translation is the last stage.
if ! wait_log 120 "\[自检\] 句子翻译"; then
  echo "the self-test did not finish; the end of its log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
grep -F "[自检]" "$log" | sed 's/^/   /'

# A second start hands over to the first, which shows its settings window.
"$build/app/quillsnap" >>"$log" 2>&1 || true
for _ in $(seq 100); do
  xwininfo -name "Quillsnap 设置" 2>/dev/null | grep -q IsViewable && break
  sleep 0.1
done
sleep 0.5 # its first frame
if "$build/app/qs_screenshot" "$run/screen.png"; then
  echo "   a picture of the screen with the settings window: $(show "$run/screen.png")"
fi
echo "   the stages' pictures: $(show "$shots")/ ($(cd "$shots" && ls | tr '\n' ' '))"

stop
status=0
wait "$pid" || status=$?
trap - EXIT
if [ "$status" -ne 0 ]; then
  echo "the program exited with status $status; the end of its log:" >&2
  tail -n 20 "$log" >&2
  exit "$status"
fi
echo "   the program stopped cleanly"
