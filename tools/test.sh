#!/usr/bin/env bash
# Installs every dependency, builds the program plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, prepares the test data, runs every test in the sanitised build and
# in the plain one the tests only an unsanitised, optimised program can pass (each test program
# is compiled once), each display test under a private X display of its own, runs the threaded
# core tests under ThreadSanitizer, and runs the fuzzers for a bounded time.
# The next build runs beside each stage's tests at the lowest priority, so that it takes only
# the processor time the tests leave (the display tests often wait on their displays).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install_deps.sh
bash tools/check_format.sh
bash tools/room_includes.sh
jobs=$(nproc)
# Line tables only: sanitiser and crash reports still name file and line, and the builds take a
# quarter less time, which a two-core machine needs.
rel=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
dbg=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
fuzz=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
# A display test takes two processors' share, but on a machine with fewer than four it would then
# run alone: there two run at once, as they often wait.
display=(-DQS_DISPLAY_PROCESSORS=$((jobs < 4 ? 1 : 2)))
# The checking trees link with lld where it is installed (a sanitised test program links in a
# third of the time); the program of the plain build keeps the system's linker.
link=()
if command -v ld.lld >/dev/null; then
  link=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld)
fi
# Clang compiles the sanitised tree in two thirds of GCC's time (half for the test programs); the
# plain build, with -Werror, keeps GCC's warnings on all the code.
clang=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)
# Clang's sanitiser runtimes look for llvm-symbolizer beside clang-19 only; without it their
# reports name no file and line.
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
if [ -n "$symbolizer" ]; then
  export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
fi
# Where the time goes, for a machine with fewer cores.
mark() { echo "== $1 (${SECONDS} s since the start)"; }
# No test takes this long, not even sanitised on two loaded cores: one that does is stuck, and it
# fails with what it printed instead of holding up the run.
limit=(--timeout 900)
# The data steps ran: tests that need the models must find them.
export QS_REQUIRE_MODELS=1

# background <log> <command...>: runs the command at the lowest priority beside what follows,
# its output to <log>; finish <log> waits for it, shows its output and fails as it failed.
logs=$root/build/ci-logs
declare -A pids=()
background() {
  local log=$1
  shift
  mkdir -p "$logs"
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
  ) >"$logs/$log" 2>&1 &
  pids[$log]=$!
}
finish() {
  local log=$1 status=0
  wait "${pids[$log]}" || status=$?
  unset "pids[$log]"
  cat "$logs/$log"
  return "$status"
}
# A failing step leaves nothing of a background build running.
stop_tree() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
stop_background() {
  local pid
  for pid in "${pids[@]}"; do stop_tree "$pid"; done
}
trap stop_background EXIT

# The plain build: the program, the runtime library, the tools and the benchmarks, and of the
# tests only those the sanitised build cannot run (QS_TESTS=unsanitised).
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_WERROR=ON -DQS_TESTS=unsanitised "${rel[@]}" \
  "${display[@]}"
mark "plain build done"
background build-san.log bash tools/build.sh build-san "${clang[@]}" -DCMAKE_BUILD_TYPE=Debug -DQS_WERROR=ON \
  -DQS_SANITIZE=ON -DQS_BENCH=OFF "${dbg[@]}" "${display[@]}" "${link[@]}"
bash tools/prepare_data.sh build
bash tools/with_display.sh ctest --test-dir build --output-on-failure -j "$jobs" "${limit[@]}"
mark "plain tests done"

finish build-san.log
mark "sanitised build done"
# The thread sanitiser's and the fuzzers' builds, one after the other, beside the sanitised tests.
# The caches and the vocabulary book under ThreadSanitizer: only their threaded tests, since a
# whole sanitised core_tests takes too long on two cores.
more_builds() {
  cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DQS_WERROR=ON \
    -DQS_TSAN=ON -DQS_BENCH=OFF "${dbg[@]}" "${link[@]}" >/dev/null
  cmake --build build-tsan -j "$jobs" --target core_vocab_tsan
  bash tools/build.sh build-fuzz "${clang[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_FUZZ=ON -DQS_BENCH=OFF \
    -DQS_FUZZ_ONLY=ON "${fuzz[@]}" "${link[@]}"
}
background build-more.log more_builds
bash tools/prepare_data.sh build-san
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  bash tools/with_display.sh ctest --test-dir build-san --output-on-failure -j "$jobs" -LE no-sanitize "${limit[@]}"
mark "sanitised tests done"

finish build-more.log
mark "thread sanitiser and fuzzer builds done"
TSAN_OPTIONS=halt_on_error=1 build-tsan/core/core_vocab_tsan --gtest_brief=1
mark "thread sanitiser done"
bash tools/run_fuzzers.sh build-fuzz ${QS_FUZZ_SECONDS:+"$QS_FUZZ_SECONDS"}
mark "fuzzers done"
