# The installed package as a host project sees it. Run by ctest with cmake -P:
#   BUILD_DIR   the Halvorn build to install       WORK_DIR   a scratch folder, made afresh
#   CONSUMER    the consumer project's sources     FIXTURES   tests/fixtures
#   GENERATOR, CXX_COMPILER, CXX_FLAGS, BUILD_TYPE the consumer's build settings
# Installs the build into WORK_DIR/prefix (with the stand-in host libraries, which a real host
# has of its own), configures and builds the consumer against that prefix alone, and runs it with
# ROTAMOR_BUNDLE_DIR on a copy of the sample host files.
function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGV}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component stand_in_host)

run(${CMAKE_COMMAND} -S ${CONSUMER} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
# The package must come from the prefix, not from the build tree.
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^Halvorn_DIR:")
if(NOT found MATCHES "=${prefix}/")
  message(FATAL_ERROR "Halvorn found outside the install prefix: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

file(COPY ${FIXTURES}/host DESTINATION ${WORK_DIR})
run(${CMAKE_COMMAND} -E env ROTAMOR_BUNDLE_DIR=${WORK_DIR}/host
    ${WORK_DIR}/build/halvorn_consumer ${WORK_DIR}/host)
message(STATUS "consumer output:\n${run_output}")
foreach(line "Halvorn_Simulator: yes" "fibo\\(10\\): 55" "caught halvorn::Error: [^\n]+")
  if(NOT run_output MATCHES "${line}\n")
    message(FATAL_ERROR "the consumer did not print \"${line}\"")
  endif()
endforeach()
# The linked installer ran at the program's start on the folder named by the variable; the
# consumer then took the toggle function out again, and only it.
file(READ ${WORK_DIR}/host/index.html got)
file(READ ${FIXTURES}/host_installed/index.html expected)
if(NOT got STREQUAL expected)
  message(FATAL_ERROR "index.html is not as the installer leaves it")
endif()
file(READ ${WORK_DIR}/host/scripts.js got)
if(got MATCHES "function toggleHalvornOptions" OR NOT got MATCHES "\ntoggleHalvornOptions\\(\\);\n")
  message(FATAL_ERROR "scripts.js should hold the call but not the function:\n${got}")
endif()
