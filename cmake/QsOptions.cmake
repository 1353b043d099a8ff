# Every build option of the tree, in one place; the root CMakeLists.txt includes this first.
# tools/test.sh, tools/run.sh and .ci/run pass them as -D<name>=<value>.

# --- checks
option(QS_WERROR "Treat warnings as errors" OFF)
option(QS_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QS_TSAN "Build with ThreadSanitizer" OFF)
option(QS_FUZZ "Build libFuzzer targets (needs clang)" OFF)
option(QS_FUZZ_ONLY "Build only the layers that hold fuzz targets, and only those targets" OFF)

# --- what is built and how the tests run
option(QS_BENCH "Build benchmarks" ON)
# CI builds every test in the sanitised build and, in the plain one, only the tests that need an
# unsanitised, optimised program ("unsanitised"), so that no test program is compiled twice.
# It holds for the configure that names it only: a later configure of the same folder without it
# (a developer's after CI's) builds every test again.
set(QS_TESTS "all" CACHE STRING "Which tests to build: all, or unsanitised (only those a sanitised build cannot run)")
set(qs_tests "${QS_TESTS}")
unset(QS_TESTS CACHE)
set(QS_TESTS "${qs_tests}")
if(NOT QS_TESTS MATCHES "^(all|unsanitised)$")
  message(FATAL_ERROR "QS_TESTS is all or unsanitised, not ${QS_TESTS}")
endif()
# Two processors per display test, so that a small machine runs no more of them at once than it
# can (tools/test.sh asks for one on a machine with fewer than four, where they would otherwise
# run one at a time).
set(QS_DISPLAY_PROCESSORS 2 CACHE STRING "Processors ctest counts for each display test")

# --- the self-updater: its feed's host and the release key's public half (32 bytes, Base64). A
# build without a key is a development build and never updates itself; the private key stays
# with whoever signs the releases.
set(QS_UPDATE_URL "https://updates.quillsnap.example" CACHE STRING "Base address of the update feed")
set(QS_UPDATE_PUBLIC_KEY "" CACHE STRING "Ed25519 public key of the releases, 44 Base64 characters")
string(LENGTH "${QS_UPDATE_PUBLIC_KEY}" qs_key_length)
if(QS_UPDATE_PUBLIC_KEY AND (NOT qs_key_length EQUAL 44 OR NOT QS_UPDATE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=$"))
  message(FATAL_ERROR "QS_UPDATE_PUBLIC_KEY is not 32 bytes in Base64 (44 characters)")
endif()
