# Shared build helpers.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# parvela_unit_test(NAME SOURCES... LIBS libs... [LABELS labels...])
# One GoogleTest executable whose cases CTest discovers one by one.
function(parvela_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()
