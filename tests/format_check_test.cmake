# The format check (scripts/format.sh) over the planted folder tests/fixtures/format/cpp/: --check
# must fail and name both places off the format in off.cpp, and not the file that is formatted;
# then the fixing mode, on a copy, must bring the folder to a state that --check passes.
#
# Usage: cmake -DSCRIPT=<format.sh> -DTREE=<fixture folder> -DWORK=<scratch folder>
#              -P format_check_test.cmake
execute_process(COMMAND bash ${SCRIPT} --check ${TREE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a folder with a planted fault:\n${out}${err}")
endif()
foreach(place "off.cpp:4:" "off.cpp:6:")
  string(FIND "${err}" "${place}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name ${place}:\n${out}${err}")
  endif()
endforeach()
string(FIND "${err}" "formatted.cpp:" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check named a file that is formatted:\n${err}")
endif()

file(REMOVE_RECURSE ${WORK})
file(COPY ${TREE}/ DESTINATION ${WORK})
execute_process(COMMAND bash ${SCRIPT} ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fixing mode failed:\n${err}")
endif()
execute_process(COMMAND bash ${SCRIPT} --check ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the check still fails after the fixing mode:\n${out}${err}")
endif()
file(READ ${WORK}/formatted.cpp after)
file(READ ${TREE}/formatted.cpp before)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "the fixing mode changed a file that was formatted")
endif()
