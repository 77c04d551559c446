# add_halvorn_test(NAME SOURCES... [LIBS libs...]): one GoogleTest program, registered with CTest
# test by test so that a failure names the case.
include(GoogleTest)
function(add_halvorn_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvorn_test_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
