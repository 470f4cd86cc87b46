# bw_add_module(<target> [SOURCE_DIRS <folders...>] [EXCLUDE <files...>] [DEPS <targets...>]
#               [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>] [ALONE <files...>] [NO_UNITY]
#               [TEST_AREAS <folders...>] [TEST_SUPPORT <files...>] [TEST_ENVIRONMENT <VAR=value...>]
#               [TEST_SHARDS <test>=<count>...] [TEST_COST <test>=<seconds>...] [OPTIMISED <files...>])
#
# Builds every .cpp in the calling folder, and every .cpp anywhere below each of the SOURCE_DIRS (folders of
# the calling folder, e.g. `SOURCE_DIRS model kit views` for app/model/, app/kit/ and app/views/<area>/),
# into a library named <target> (static, or shared with BW_SHARED_LIBRARIES), and every .cpp in its tests/
# subfolder into one test executable <target>_tests registered with CTest as <target>. Other subfolders (tests/, test support) are left alone, and
# so are the EXCLUDE files (paths from the calling folder, e.g. the main.cpp of an executable built beside the
# library). The headers beside the sources are part of the library too (for moc and for tools).
# Headers are included by their path from the repository root ("base/Uuid.h", "app/views/board/BoardView.h").
# The library and the tests are unity builds (cmake/BWUnity.cmake); the ALONE files (paths from the calling
# folder, e.g. tests/FooTests.cpp) are compiled on their own, and with NO_UNITY every file is.
#
# A component with many tests splits them by area: each of the TEST_AREAS (folders of tests/) becomes a test
# program <target>_<area>_tests of its own, registered as <target>_<area>, so CTest runs the areas side by
# side; files left in tests/ itself still make <target>_tests. The TEST_SUPPORT files (paths from the calling
# folder; a main() among them replaces GoogleTest's) are compiled once and linked into every program of the
# component. Every test program runs with TZ=UTC, LC_ALL=C.UTF-8, BW_SOURCE_DIR and the TEST_ENVIRONMENT, and
# prints values through base/testing/Printers.h. A TEST_COST (<test>=<seconds>, each part of a sharded program)
# tells CTest about how long a test runs: running tests side by side it starts the costliest first, and in a fresh
# build folder, with no record of an earlier run, it has nothing else to go by, so a long program started last
# would run on alone at the end.
#
# The OPTIMISED files (paths from the calling folder) are optimised (-O2), each compiled on its own, in the
# sanitized build too, with every sanitizer check still in place: the scanners that the tests run over whole
# corpora of outside text and pictures, whose inner loops call small inline functions that the debugging level
# leaves as calls (the corpus tests take several times as long unoptimised).
find_program(BW_DBUS_RUN_SESSION dbus-run-session)

function(bw_add_module target)
  cmake_parse_arguments(ARG "NO_UNITY" ""
    "SOURCE_DIRS;EXCLUDE;DEPS;PRIVATE_DEPS;TEST_DEPS;ALONE;TEST_AREAS;TEST_SUPPORT;TEST_ENVIRONMENT;TEST_SHARDS;TEST_COST;OPTIMISED" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bw_add_module(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    if(dir STREQUAL "tests" OR NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "bw_add_module(${target}): SOURCE_DIRS names no source folder: ${dir}")
    endif()
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(NOT cpp_sources)
    message(STATUS "${target}: no sources yet")
    return()
  endif()
  if(ARG_NO_UNITY)
    set(BW_UNITY_BUILD OFF)
  endif()
  set(optimised)
  foreach(file IN LISTS ARG_OPTIMISED)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT file IN_LIST cpp_sources)
      message(FATAL_ERROR "bw_add_module(${target}): OPTIMISED names no source of the library: ${file}")
    endif()
    if(BW_SANITIZE)
      list(APPEND optimised ${file})
    endif()
  endforeach()
  if(optimised)
    # After the build type's level; memory accesses checked by code inlined at each, not by a call into the
    # sanitizer's runtime; g++ 12's false positives of optimised string code stay warnings, as in the optimised
    # builds.
    set_source_files_properties(${optimised} PROPERTIES
      COMPILE_OPTIONS "-O2;--param=asan-instrumentation-with-call-threshold=7000;-Wno-error=stringop-overflow"
      SKIP_PRECOMPILE_HEADERS ON)
  endif()
  bw_unity_sources(${target} sources SOURCES ${sources} ALONE ${ARG_ALONE} ${optimised})
  if(BW_SHARED_LIBRARIES)
    add_library(${target} SHARED ${sources})
  else()
    add_library(${target} STATIC ${sources})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  if(NOT BW_BUILD_TESTS)
    return()
  endif()
  set(support)
  foreach(file IN LISTS ARG_TEST_SUPPORT)
    list(APPEND support ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  set(test_libraries ${target} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS} BWTestPrinters GTest::gtest GTest::gmock)
  if(support)
    # With the headers of tests/ (for moc).
    file(GLOB support_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
    add_library(${target}_test_support OBJECT ${support} ${support_headers})
    target_link_libraries(${target}_test_support PUBLIC ${test_libraries})
    list(APPEND test_libraries ${target}_test_support)
  endif()
  # main() from GoogleTest, unless the component's support brings its own.
  list(APPEND test_libraries GTest::gtest_main)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(support)
    list(REMOVE_ITEM test_sources ${support})
  endif()
  bw_add_test_program(${target} ${target}_tests "${test_sources}" "${test_libraries}")
  foreach(area IN LISTS ARG_TEST_AREAS)
    if(NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area})
      message(FATAL_ERROR "bw_add_module(${target}): TEST_AREAS names no folder of tests/: ${area}")
    endif()
    file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/${area}/*.cpp)
    bw_add_test_program(${target}_${area} ${target}_${area}_tests "${area_sources}" "${test_libraries}")
  endforeach()
endfunction()

# One test program of bw_add_module (which passes ARG_ALONE, ARG_TEST_ENVIRONMENT, ARG_TEST_SHARDS and ARG_TEST_COST
# on through its scope).
function(bw_add_test_program name executable test_sources libraries)
  if(NOT test_sources)
    return()
  endif()
  bw_unity_sources(${executable} test_sources SOURCES ${test_sources} ALONE ${ARG_ALONE})
  add_executable(${executable} ${test_sources})
  target_link_libraries(${executable} PRIVATE ${libraries})
  # Each test program gets a private D-Bus session, so tests that start a keyring daemon of their own never
  # meet another program's (or the desktop's) Secret Service.
  # A program named in TEST_SHARDS (<name>=<count>) runs as that many CTest tests, each a GoogleTest shard of
  # its tests, so CTest runs the parts of a long program side by side.
  set(shards 1)
  foreach(entry IN LISTS ARG_TEST_SHARDS)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(shards ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(cost)
  foreach(entry IN LISTS ARG_TEST_COST)
    if(entry MATCHES "^${name}=([0-9]+)$")
      set(cost ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(tests)
  foreach(index RANGE 1 ${shards})
    set(test ${name})
    if(shards GREATER 1)
      set(test ${name}_${index})
    endif()
    if(BW_DBUS_RUN_SESSION)
      add_test(NAME ${test} COMMAND ${BW_DBUS_RUN_SESSION} -- $<TARGET_FILE:${executable}>)
    else()
      add_test(NAME ${test} COMMAND ${executable})
    endif()
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "TZ=UTC;LC_ALL=C.UTF-8;BW_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    if(shards GREATER 1)
      math(EXPR shard "${index} - 1")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT GTEST_TOTAL_SHARDS=${shards} GTEST_SHARD_INDEX=${shard})
    endif()
    if(ARG_TEST_ENVIRONMENT)
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${ARG_TEST_ENVIRONMENT})
    endif()
    if(cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
    endif()
  endforeach()
endfunction()
