#!/usr/bin/env bash
# Installs every dependency, builds the program and starts it. On a desktop it runs on the
# user's display until it is quit. Without a display (a server, CI) it starts a private Xvfb
# display inside a session bus (the accessibility bus starts on demand), runs the program with
# its scripted self-test, waits until it logged its start, brings its settings window forward,
# leaves a screenshot in build/run/, stops it and prints its log.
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
mkdir -p "$run"
log=$run/quillsnap.log
: >"$log"
QUILLSNAP_SELFTEST=1 build/app/quillsnap >"$log" 2>&1 &
pid=$!
started=
for _ in $(seq 200); do
  if grep -q "已启动" "$log"; then started=1; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
if [ -n "$started" ]; then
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
exit $status
