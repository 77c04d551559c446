# add_halvorn_test(NAME SOURCES... [LIBS libs...]): one GoogleTest program, registered with CTest
# test by test so that a failure names the case.
include(GoogleTest)
function(add_halvorn_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvorn_test_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# halvorn_version_resource(TARGET DESCRIPTION): on Windows, gives the DLL or program TARGET a
# version resource (product name, file and product version from the project's VERSION, the
# description, the copyright line), from a .rc file generated at configure time.
function(halvorn_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
            ${PROJECT_VERSION_TWEAK})
  list(TRANSFORM parts REPLACE "^$" "0")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  string(JOIN "," HALVORN_RC_VERSION_COMMAS ${parts})
  set(HALVORN_RC_NAME ${target})
  set(HALVORN_RC_DESCRIPTION ${description})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(HALVORN_RC_FILE ${target}${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(HALVORN_RC_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
