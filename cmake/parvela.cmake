# Shared build helpers.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# parvela_unit_test(NAME SOURCES... LIBS libs... [LABELS labels...])
# One GoogleTest executable whose cases CTest discovers one by one.
function(parvela_unit_test name)
  cmake_parse_arguments(T "BOTH_POLL_BACKENDS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # Labels are set after discovery by a script of our own: passed through PROPERTIES, a list
  # of labels loses its separators and only the first label survives.
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_script}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  # Engine suites run once more on the select back end (the default is epoll); the
  # fixture reads the choice from the environment.
  if(T_BOTH_POLL_BACKENDS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_SUFFIX .select
      TEST_LIST ${name}_select_TESTS PROPERTIES ENVIRONMENT PARVELA_POLL_BACKEND=select)
    file(APPEND ${label_script}
      "if(${name}_select_TESTS)\n  set_tests_properties(\${${name}_select_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()
