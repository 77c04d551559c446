# The installed package as a host project sees it. Run by ctest with cmake -P:
#   BUILD_DIR   the Halvorn build to install       WORK_DIR   a scratch folder, made afresh
#   CONSUMER    the consumer project's sources     FIXTURES   tests/fixtures
#   GENERATOR, CXX_COMPILER, CXX_FLAGS, BUILD_TYPE the consumer's build settings
#   for a cross build also: TOOLCHAIN (the toolchain file), EMULATOR ("|"-separated), and
#   JSON_INCLUDE (the folder that holds the target's nlohmann/json.hpp)
# Installs the build into WORK_DIR/prefix (with the stand-in host libraries, which a real host
# has of its own), configures and builds the consumer against that prefix alone, and runs it with
# ROTAMOR_BUNDLE_DIR on a copy of the sample host files.
include(${CMAKE_CURRENT_LIST_DIR}/script_run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component stand_in_host)

set(cross_options)
if(TOOLCHAIN)
  # The cross toolchain searches only the target's own root, so the package is named by its
  # folder in the prefix, and nlohmann_json by a configuration that points at the target's copy
  # of the headers (the build machine's /usr/include must not reach the cross compiler).
  file(WRITE ${WORK_DIR}/deps/nlohmann_jsonConfig.cmake
       "add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
       "set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
       "                      INTERFACE_INCLUDE_DIRECTORIES ${JSON_INCLUDE})\n")
  file(WRITE ${WORK_DIR}/deps/nlohmann_jsonConfigVersion.cmake
       "set(PACKAGE_VERSION 3.11)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(cross_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                    -DHalvorn_DIR=${prefix}/lib/cmake/Halvorn -Dnlohmann_json_DIR=${WORK_DIR}/deps)
endif()
# Flags only when there are any: an empty value would replace the toolchain's own (-static).
set(flag_options)
if(CXX_FLAGS)
  set(flag_options "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${cross_options}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${flag_options} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
# The package must come from the prefix, not from the build tree.
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^Halvorn_DIR:")
if(NOT found MATCHES "=${prefix}/")
  message(FATAL_ERROR "Halvorn found outside the install prefix: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

file(COPY ${FIXTURES}/host DESTINATION ${WORK_DIR})
set(program ${WORK_DIR}/build/halvorn_consumer)
if(TOOLCHAIN)
  # Windows finds the DLLs a program links beside the program: the program goes where the
  # installed modules and the host's DLLs are.
  file(COPY ${program}.exe DESTINATION ${prefix}/bin)
  set(program ${prefix}/bin/halvorn_consumer.exe)
endif()
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
run(${CMAKE_COMMAND} -E env ROTAMOR_BUNDLE_DIR=${WORK_DIR}/host
    ${EMULATOR} ${program} ${WORK_DIR}/host)
string(REPLACE "\r" "" run_output "${run_output}")
message(STATUS "consumer output:\n${run_output}")
foreach(line "Halvorn_Simulator: yes" "fibo\\(10\\): 55" "caught halvorn::Error: [^\n]+")
  if(NOT run_output MATCHES "${line}\n")
    message(FATAL_ERROR "the consumer did not print \"${line}\"")
  endif()
endforeach()
# The linked installer ran at the program's start on the folder named by the variable; the
# consumer then took the toggle function out again, and only it.
# file(READ) drops CRs, so this holds for Windows' line ends too.
file(READ ${WORK_DIR}/host/index.html got)
file(READ ${FIXTURES}/host_installed/index.html expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "index.html is not as the installer leaves it")
endif()
file(READ ${WORK_DIR}/host/scripts.js got)
if(got MATCHES "function toggleHalvornOptions" OR NOT got MATCHES "\ntoggleHalvornOptions\\(\\);\n")
  message(FATAL_ERROR "scripts.js should hold the call but not the function:\n${got}")
endif()
