#!/usr/bin/env bash
# Installs the Debian packages, builds the program and what it needs to run (its recognition
# library, the dictionary builder, the screenshot tool), prepares the models and dictionaries,
# and starts it. On a desktop it runs on the user's display until it is quit. Without a display
# (a server, CI) it runs the popup self-test on a private display and session bus, with a home
# and XDG folders of its own so that nothing of the user's is read or written, and leaves its
# pictures and logs in build/run/. Usage: tools/run.sh [build folder, build/ by default]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=$(realpath -m "${1:-build}")
# Paths as the user reads them: under the tree, from its root.
show() { realpath -m --relative-base="$root" "$1"; }
# What the program and the data steps need: the rest (tests, benchmarks) is tools/test.sh's.
targets=(quillsnap ncnn dict_build qs_screenshot)

step_start=$SECONDS
step() {
  step_start=$SECONDS
  echo "== $1 (${SECONDS} s since the start)"
}
took() { echo "   took $((SECONDS - step_start)) s"; }

step "installing the Debian packages of tools/packages/"
bash tools/install_deps.sh
took

run=$build/run
mkdir -p "$run"
buildlog=$run/build.log
step "building ${targets[*]} in $(show "$build")/ (compiler output: $(show "$buildlog"))"
: >"$buildlog"
# An existing build folder keeps its options: configuring it again with others would rebuild it.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$buildlog" 2>&1 ||
    { tail -n 30 "$buildlog" >&2; echo "configuring failed: $buildlog" >&2; exit 1; }
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >>"$buildlog" 2>&1 &
builder=$!
# A first build takes minutes: say how far it got, once a minute.
next=$((SECONDS + 60))
while kill -0 "$builder" 2>/dev/null; do
  sleep 1
  if ((SECONDS >= next)); then
    next=$((next + 60))
    at=$(grep -o '^\[[0-9]*/[0-9]*\]' "$buildlog" | tail -n 1 || true)
    [ -z "$at" ] || echo "   $at steps after $((SECONDS - step_start)) s"
  fi
done
wait "$builder" ||
  { grep -B2 -A8 -m 5 'error' "$buildlog" >&2 || tail -n 30 "$buildlog" >&2; echo "the build failed: $buildlog" >&2; exit 1; }
took

step "preparing the models and dictionaries"
# It takes the folder from the tree's root.
bash tools/prepare_data.sh "$(realpath -m --relative-to="$root" "$build")"
took

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "== starting $(show "$build")/app/quillsnap on display $DISPLAY (${SECONDS} s since the start)"
  echo "   It lives in the tray (a StatusNotifierItem host is needed, see README.md). Quit it from"
  echo "   the tray menu (退出) or with Ctrl+C here; starting it again shows its settings window."
  exec "$build/app/quillsnap"
fi

step "running the self-test on a private display (no display found)"
daemons=$run/daemons.log
: >"$daemons"
# A home of its own: the self-test writes settings and a vocabulary book.
home=$(mktemp -d "${TMPDIR:-/tmp}/quillsnap-run.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$home/.local/state"
mkdir -m 0700 "$home/runtime"
status=0
env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/runtime" \
  QS_DAEMON_LOG="$daemons" \
  bash tools/with_display.sh bash tools/run_selftest.sh "$build" "$root" || status=$?
took
echo "   the daemons' output (Xvfb, session and accessibility buses): $(show "$daemons")"
exit $status
