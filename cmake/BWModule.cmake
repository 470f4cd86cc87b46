# bw_add_module(<target> [DEPS <targets...>] [PRIVATE_DEPS <targets...>] [TEST_DEPS <targets...>])
#
# Builds every .cpp in the calling folder into a static library named <target>, and every .cpp in its
# tests/ subfolder into one test executable <target>_tests registered with CTest. Headers are included
# by their path from the repository root ("base/Uuid.h").
find_program(BW_DBUS_RUN_SESSION dbus-run-session)

function(bw_add_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(STATUS "${target}: no sources yet")
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})

  if(BW_BUILD_TESTS)
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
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
