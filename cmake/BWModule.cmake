# bw_add_module(<target> [SOURCE_DIRS <folders...>] [EXCLUDE <files...>] [DEPS <targets...>]
#               [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>] [ALONE <files...>] [NO_UNITY])
#
# Builds every .cpp in the calling folder, and every .cpp anywhere below each of the SOURCE_DIRS (folders of
# the calling folder, e.g. `SOURCE_DIRS model kit views` for app/model/, app/kit/ and app/views/<area>/),
# into a static library named <target>, and every .cpp in its tests/ subfolder into one test executable
# <target>_tests registered with CTest. Other subfolders (tests/, test support) are left alone, and so are the
# EXCLUDE files (paths from the calling folder, e.g. the main.cpp of an executable built beside the library).
# Headers are included by their path from the repository root ("base/Uuid.h", "app/views/board/BoardView.h").
# The library and the tests are unity builds (cmake/BWUnity.cmake); the ALONE files (paths from the calling
# folder, e.g. tests/FooTests.cpp) are compiled on their own, and with NO_UNITY every file is.
find_program(BW_DBUS_RUN_SESSION dbus-run-session)

function(bw_add_module target)
  cmake_parse_arguments(ARG "NO_UNITY" "" "SOURCE_DIRS;EXCLUDE;DEPS;PRIVATE_DEPS;TEST_DEPS;ALONE" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bw_add_module(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(dir IN LISTS ARG_SOURCE_DIRS)
    if(dir STREQUAL "tests" OR NOT IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
      message(FATAL_ERROR "bw_add_module(${target}): SOURCE_DIRS names no source folder: ${dir}")
    endif()
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    message(STATUS "${target}: no sources yet")
    return()
  endif()
  if(ARG_NO_UNITY)
    set(BW_UNITY_BUILD OFF)
  endif()
  bw_unity_sources(${target} sources SOURCES ${sources} ALONE ${ARG_ALONE})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  if(BW_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      bw_unity_sources(${target}_tests test_sources SOURCES ${test_sources} ALONE ${ARG_ALONE})
      add_executable(${target}_tests ${test_sources})
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS}
        GTest::gtest GTest::gmock GTest::gtest_main)
      # Each test program gets a private D-Bus session, so tests that start a keyring daemon of their own
      # never meet another program's (or the desktop's) Secret Service.
      if(BW_DBUS_RUN_SESSION)
        add_test(NAME ${target} COMMAND ${BW_DBUS_RUN_SESSION} -- $<TARGET_FILE:${target}_tests>)
      else()
        add_test(NAME ${target} COMMAND ${target}_tests)
      endif()
      set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "TZ=UTC;LC_ALL=C.UTF-8;BW_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()
