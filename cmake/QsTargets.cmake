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

# qs_add_tests(<name> LIBS <libs...>) builds <name> from the layer's *_test.cpp files.
function(qs_add_tests name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(QS_FUZZ_ONLY)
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

# qs_display_test(<test>): the test needs the shared X display: run it alone.
function(qs_display_test name)
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE LABELS display)
endfunction()

# qs_split_display_tests(<tests> <name> <filter>): the cases of test program <tests> that match
# the gtest filter need the display: each runs alone in a process of its own as test
# <name>.<case> (GTK keeps state per process that one case must not leave to the next), and the
# main entry runs everything else.
include(GoogleTest)
function(qs_split_display_tests tests name filter)
  if(NOT TARGET ${tests})
    return()
  endif()
  set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${filter}")
  gtest_discover_tests(${tests} TEST_FILTER ${filter} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES RUN_SERIAL TRUE LABELS display
      # One value each: a list here would be split into separate properties.
      ENVIRONMENT "QS_BUILD_DIR=${CMAKE_BINARY_DIR}" ENVIRONMENT_MODIFICATION "QS_SOURCE_DIR=set:${CMAKE_SOURCE_DIR}")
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
