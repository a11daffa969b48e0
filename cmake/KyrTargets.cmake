# Helpers that give every folder of the tree the same shape: one library built
# from the folder's sources (tests/ excluded) and one test program built from
# tests/*.cpp, registered with CTest.

find_package(GTest REQUIRED)
include(GoogleTest)

set(KYR_WARNINGS -Wall -Wextra -Werror)

# Test programs and test-support libraries carry line tables only: enough for
# a backtrace with file and line, at a fraction of the compile time, object
# size and link time of full debug information. Programs and the folders'
# libraries keep what the build type gives them.
set(KYR_TEST_DEBUG_INFO -g1)

# kyr_library(<name> [DEPENDS <targets...>])
# Builds every .cpp under the calling folder, except those in tests/, tools/
# (small programs of their own) and testing/ (stand-ins for tests), into the
# static library <name>. The folder's parent is on the include path, so headers
# are included as "<folder>/<path>.h".
function(kyr_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|tools|testing)/")
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KYR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# kyr_tests(<name> [DEPENDS <targets...>])
# Builds tests/*.cpp of the calling folder into the test program <name>_tests
# and registers each test case with CTest.
function(kyr_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_compile_options(${name}_tests PRIVATE ${KYR_WARNINGS} ${KYR_TEST_DEBUG_INFO})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  # CTest runs many test programs at once, each with a thread pool as wide
  # as the machine: pool threads that spin while they wait would take the
  # cores the others need, so they sleep instead.
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT "OMP_WAIT_POLICY=PASSIVE")
endfunction()

# kyr_testing(<name> [DEPENDS <targets...>])
# Builds testing/*.cpp of the calling folder into the library <name>_testing:
# stand-ins that tests of this and later folders share (loopback peers, fakes).
# Never linked into a program.
function(kyr_testing name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/testing/*.cpp)
  # testing/programs/ holds stand-in programs that tests run, each its own
  # executable.
  list(FILTER sources EXCLUDE REGEX "/testing/programs/")
  if(NOT sources)
    return()
  endif()
  add_library(${name}_testing STATIC ${sources})
  target_include_directories(${name}_testing PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}_testing PRIVATE ${KYR_WARNINGS} ${KYR_TEST_DEBUG_INFO})
  target_link_libraries(${name}_testing PUBLIC ${ARG_DEPENDS})
endfunction()
