# The project's warning flags, as usage requirements of one INTERFACE target. Every target made
# in a project folder gets them through halvorn_apply_build_flags (called at the end of the
# top-level CMakeLists.txt), so a new target needs nothing of its own; folders under cmake/
# (third-party code such as GoogleTest) are left alone, and a target can opt out with the
# property HALVORN_NO_BUILD_FLAGS.
# HALVORN_WARNING_FLAGS holds them for a compiler that CMake does not drive (the odds page's
# em++, analysis/page/), and HALVORN_CLANG_WARNING_FLAGS what clang adds.
set(HALVORN_WARNING_FLAGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# Warnings fail the build in the presets (HALVORN_WERROR, CMakePresets.json); a plain configure
# with another compiler, which may warn where these do not, still builds.
if(HALVORN_WERROR)
  list(APPEND HALVORN_WARNING_FLAGS -Werror)
endif()
# Entry points have C linkage (found by name) and C++ types (host and module share one
# toolchain), which clang reports.
set(HALVORN_CLANG_WARNING_FLAGS -Wno-return-type-c-linkage)
add_library(halvorn_build_flags INTERFACE)
target_compile_options(halvorn_build_flags INTERFACE
  "$<$<COMPILE_LANGUAGE:CXX>:${HALVORN_WARNING_FLAGS}>")
# g++ 12 at -O3 (the Release build) reports "text" + std::string as an overlapping copy
# (-Wrestrict inside libstdc++'s own operator+), a false alarm that would fail the build.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(halvorn_build_flags INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(halvorn_build_flags INTERFACE
    "$<$<COMPILE_LANGUAGE:CXX>:${HALVORN_CLANG_WARNING_FLAGS}>")
endif()

function(halvorn_apply_build_flags dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(opt_out ${target} HALVORN_NO_BUILD_FLAGS)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
       AND NOT target STREQUAL "halvorn_build_flags" AND NOT opt_out)
      target_link_libraries(${target} PRIVATE halvorn_build_flags)
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${folder} NORMALIZE inside)
    cmake_path(IS_PREFIX CMAKE_CURRENT_FUNCTION_LIST_DIR ${folder} NORMALIZE third_party)
    if(inside AND NOT third_party)
      halvorn_apply_build_flags(${folder})
    endif()
  endforeach()
endfunction()

# add_halvorn_test(NAME SOURCES... [LIBS libs...]): one GoogleTest program, registered with CTest
# test by test so that a failure names the case.
include(GoogleTest)
function(add_halvorn_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} halvorn::test_main)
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
  # Named after the file (OUTPUT_NAME, set before this call), not the target.
  get_target_property(file_name ${target} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${target})
  endif()
  set(HALVORN_RC_NAME ${file_name})
  set(HALVORN_RC_DESCRIPTION ${description})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(HALVORN_RC_FILE ${file_name}${CMAKE_EXECUTABLE_SUFFIX})
  else()
    set(HALVORN_RC_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${file_name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  endif()
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
