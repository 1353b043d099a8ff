#!/usr/bin/env bash
# Installs every dependency, builds the program and starts it. On a desktop it runs on the
# user's display until it is quit. Without a display (a server, CI) it starts a private Xvfb
# display inside a session bus (the accessibility bus starts on demand), runs the program with
# its popup self-test, which leaves a picture of each stage in build/run/shots/, brings its
# settings window forward, leaves a screenshot of the screen in build/run/, stops it and prints
# its log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install_deps.sh
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
bash tools/prepare_data.sh build

if [ -z "${QS_RUN_INNER:-}" ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec build/app/quillsnap
fi

if [ -z "${QS_RUN_INNER:-}" ]; then
  # Own display and bus; this script runs again inside them.
  export QS_RUN_INNER=1
  exec bash tools/with_display.sh bash "$0"
fi

run=build/run
shots=$run/shots
rm -rf "$shots"
mkdir -p "$shots"
log=$run/quillsnap.log
: >"$log"
QUILLSNAP_SELFTEST=popup QUILLSNAP_SHOTS="$root/$shots" build/app/quillsnap >"$log" 2>&1 &
pid=$!
started=
for _ in $(seq 200); do
  if grep -q "已启动" "$log"; then started=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
finished=
if [ -n "$started" ]; then
  # The self-test's last stage is its sentence translation (about 8 s after the start).
  for _ in $(seq 400); do
    if grep -q "\[自检\] 句子翻译" "$log"; then finished=1; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  # A second start hands over to the first, which shows its settings window.
  build/app/quillsnap >>"$log" 2>&1 || true
  sleep 1
  build/app/qs_screenshot "$run/screen.png" && echo "screenshot: $run/screen.png"
fi
kill -TERM $pid 2>/dev/null || true
status=0
wait $pid || status=$?
echo "---- log"
cat "$log"
if [ -z "$started" ]; then
  echo "the program did not start" >&2
  exit 1
fi
if [ -z "$finished" ]; then
  echo "the self-test did not finish" >&2
  exit 1
fi
echo "stages: $(cd "$shots" && ls)"
exit $status
