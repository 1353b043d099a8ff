#!/usr/bin/env bash
# Installs every dependency, builds the program plainly and with AddressSanitizer and
# UndefinedBehaviorSanitizer, prepares the test data, runs every test in the sanitised build and
# in the plain one the tests only an unsanitised, optimised program can pass (each test program
# is compiled once), each display test under a private X display of its own, runs the threaded
# core tests under ThreadSanitizer, and runs the fuzzers for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install_deps.sh
bash tools/check_format.sh
jobs=$(nproc)
# Line tables only: sanitiser and crash reports still name file and line, and the builds take a
# quarter less time, which a two-core machine needs.
rel=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
dbg=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1)
fuzz=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
# Where the time goes, for a machine with fewer cores.
mark() { echo "== $1 (${SECONDS} s since the start)"; }
# The data steps ran: tests that need the models must find them.
export QS_REQUIRE_MODELS=1

# The plain build: the program, the runtime library, the tools and the benchmarks, and of the
# tests only those the sanitised build cannot run (QS_TESTS=unsanitised).
bash tools/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_WERROR=ON -DQS_TESTS=unsanitised "${rel[@]}"
bash tools/prepare_data.sh build
bash tools/with_display.sh ctest --test-dir build --output-on-failure -j "$jobs"
mark "plain build and tests done"

bash tools/build.sh build-san -DCMAKE_BUILD_TYPE=Debug -DQS_WERROR=ON -DQS_SANITIZE=ON -DQS_BENCH=OFF \
  "${dbg[@]}"
bash tools/prepare_data.sh build-san
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  bash tools/with_display.sh ctest --test-dir build-san --output-on-failure -j "$jobs" -LE no-sanitize
mark "sanitised build and tests done"

# The caches and the vocabulary book under ThreadSanitizer: only their threaded tests, since a
# whole sanitised core_tests takes too long on two cores.
cmake -S "$root" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DQS_WERROR=ON \
  -DQS_TSAN=ON -DQS_BENCH=OFF "${dbg[@]}" >/dev/null
cmake --build build-tsan -j "$jobs" --target core_vocab_tsan
TSAN_OPTIONS=halt_on_error=1 build-tsan/core/core_vocab_tsan --gtest_brief=1
mark "thread sanitiser done"

bash tools/build.sh build-fuzz -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_FUZZ=ON -DQS_BENCH=OFF -DQS_FUZZ_ONLY=ON "${fuzz[@]}"
bash tools/run_fuzzers.sh build-fuzz ${QS_FUZZ_SECONDS:+"$QS_FUZZ_SECONDS"}
mark "fuzzers done"
