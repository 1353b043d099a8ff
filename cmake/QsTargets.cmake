# One library and one test program per layer: sources are the folder's .cpp files,
# tests its *_test.cpp files, fuzz targets its *_fuzz.cpp files.

# qs_layer_sources(<out-var> <dir> [RECURSE]) collects library sources of a layer folder.
function(qs_layer_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER all EXCLUDE REGEX "_(test|fuzz|bench|main)\\.cpp$")
  list(FILTER all EXCLUDE REGEX "/(testdata|fixtures)/")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(qs_layer_tests out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# qs_add_tests(<name> [OPTIMISED] LIBS <libs...>) builds <name> from the layer's *_test.cpp
# files. OPTIMISED: the tests also say something in an optimised build that the sanitised one
# cannot (kernels built at -O3), so they are built when QS_TESTS is "unsanitised" too.
function(qs_add_tests name)
  cmake_parse_arguments(A "OPTIMISED" "DIR" "LIBS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(QS_FUZZ_ONLY OR (QS_TESTS STREQUAL "unsanitised" AND NOT A_OPTIMISED))
    return()
  endif()
  qs_layer_tests(srcs ${A_DIR})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  qs_test_env(${name})
  qs_fast_test_build(${name})
endfunction()

# Test programs are half the compile time, while the code under test keeps its own level: an
# optimised build compiles them at -O1 (a quarter less), a debug build at -O0, where the
# sanitisers' checks in the test bodies cost 40 % less to compile than at -O1. (Precompiled
# headers cost more than they saved here.)
function(qs_fast_test_build name)
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1> $<$<CONFIG:Debug>:-O0>)
  # At -O1 GCC 12 takes values read from an engaged std::optional for uninitialised.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-Wno-maybe-uninitialized>)
  endif()
endfunction()

# Tests find the build and source trees through these.
function(qs_test_env test)
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "QS_BUILD_DIR=${CMAKE_BINARY_DIR};QS_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# qs_models_test(<name> <source> LIBS <libs...>): a test with the real models on the screenshots of
# ppocr/testdata/screens. Too slow under the sanitisers, so never run there (no-sanitize), nor built.
function(qs_models_test name src)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QS_SCREENS_DIR="${CMAKE_SOURCE_DIR}/ppocr/testdata/screens")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS no-sanitize ENVIRONMENT "QS_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(QS_SANITIZE)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# qs_add_fuzz(<name> <source> LIBS <libs...>): a libFuzzer program, built only with QS_FUZZ.
function(qs_add_fuzz name src)
  cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
  if(NOT QS_FUZZ)
    return()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()

# Each display test gets a private X display, session bus and accessibility bus of its own
# (tools/with_display.sh), so that display tests run side by side, each counted as
# QS_DISPLAY_PROCESSORS processors (cmake/QsOptions.cmake).
set(qs_display_launcher bash ${CMAKE_SOURCE_DIR}/tools/with_display.sh)
set(qs_display_processors ${QS_DISPLAY_PROCESSORS})

# qs_display_launch(<target>): tests of the program <target> run inside their own display.
# CMake before 3.29 prefixes add_test and gtest_discover_tests commands with the emulator, later
# ones with the launcher.
function(qs_display_launch target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${qs_display_launcher}"
    TEST_LAUNCHER "${qs_display_launcher}")
endfunction()

# qs_display_test(<test>): the test program <test> needs a display.
function(qs_display_test name)
  qs_display_launch(${name})
  set_tests_properties(${name} PROPERTIES PROCESSORS ${qs_display_processors} LABELS display)
endfunction()

# qs_split_display_tests(<tests> <name> <filter> [LOCKED <lock> <cases>]): the cases of test
# program <tests> that match the gtest filter need the display: each runs in a process (and a
# display) of its own as test <name>.<case> (GTK keeps state per process that one case must not
# leave to the next), and the main entry, where there is one, runs everything else. LOCKED: the
# cases matching <cases> hold something of the machine's (a fixed port) and never run at the same
# time as another test holding <lock>.
include(GoogleTest)
function(qs_split_display_tests tests name filter)
  cmake_parse_arguments(A "" "" "LOCKED" ${ARGN})
  if(NOT TARGET ${tests})
    return()
  endif()
  if(TEST ${tests})
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
  endif()
  qs_display_launch(${tests})
  # One value each: a list here would be split into separate properties.
  set(props PROCESSORS ${qs_display_processors} LABELS display
    ENVIRONMENT "QS_BUILD_DIR=${CMAKE_BINARY_DIR}" ENVIRONMENT_MODIFICATION "QS_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
  set(free ${filter})
  if(A_LOCKED)
    list(GET A_LOCKED 0 lock)
    list(GET A_LOCKED 1 locked)
    set(free "${filter}-${locked}")
    gtest_discover_tests(${tests} TEST_FILTER ${locked} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_brief=1
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props} RESOURCE_LOCK ${lock})
  endif()
  gtest_discover_tests(${tests} TEST_FILTER ${free} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# qs_test_costs(<test> <seconds> ...): ctest starts the longest tests first, so that on a small
# machine none of them is left to run alone at the end. ctest knows a test's time only from an
# earlier run in the same build folder (a fresh clone has none): these are its first guesses,
# the sanitised build's times on two cores. Tests this build does not have are left alone; the
# cases found by gtest_discover_tests exist only when ctest runs, so theirs are set then, by a
# file it reads after it has found them (call this after qs_split_display_tests).
function(qs_test_costs)
  set(later "")
  while(ARGN)
    list(POP_FRONT ARGN test cost)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${cost})
    else()
      string(APPEND later "set_tests_properties([=[${test}]=] PROPERTIES COST ${cost})\n")
    endif()
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/test_costs.cmake)
  file(WRITE ${file} "${later}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# qs_embed(<target> <symbol> <file>): builds the file's bytes into <target> as
#   extern "C" const unsigned char <symbol>[]; extern "C" const size_t <symbol>_size;
function(qs_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
