# A check of scripts/format.sh (OPTION: --cpp or --js) over a planted folder: --check must fail,
# name every place of PLACES (regular expressions over what it prints) and not name the file
# CLEAN. With WORK, the fixing mode then runs on a copy of the folder in WORK, and must leave
# a folder that --check passes, with CLEAN as it was.
#
# Usage: cmake -DSCRIPT=<format.sh> -DOPTION=--cpp|--js -DTREE=<fixture folder>
#              -DPLACES=<regex;...> -DCLEAN=<file name> [-DWORK=<scratch folder>]
#              -P format_check_test.cmake
execute_process(COMMAND bash ${SCRIPT} --check ${OPTION} ${TREE}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a folder with planted faults:\n${said}")
endif()
foreach(place IN LISTS PLACES)
  if(NOT said MATCHES "${place}")
    message(FATAL_ERROR "the check did not name ${place}:\n${said}")
  endif()
endforeach()
string(FIND "${said}" "${CLEAN}" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the check named ${CLEAN}, which has no fault:\n${said}")
endif()

if(NOT WORK)
  return()
endif()
file(REMOVE_RECURSE ${WORK})
file(COPY ${TREE}/ DESTINATION ${WORK})
execute_process(COMMAND bash ${SCRIPT} ${OPTION} ${WORK} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fixing mode failed:\n${err}")
endif()
execute_process(COMMAND bash ${SCRIPT} --check ${OPTION} ${WORK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the check still fails after the fixing mode:\n${out}${err}")
endif()
file(READ ${WORK}/${CLEAN} after)
file(READ ${TREE}/${CLEAN} before)
if(NOT after STREQUAL before)
  message(FATAL_ERROR "the fixing mode changed ${CLEAN}, which was formatted")
endif()
