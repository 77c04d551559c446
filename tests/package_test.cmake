# The player package as a player uses it. Run by ctest with cmake -P:
#   BUILD_DIR    the build whose package is made     WORK_DIR  a scratch folder, made afresh
#   PACKAGE      the package's file name without its extension; EXTENSION: .zip or .tar.gz
#   FIXTURES     tests/fixtures                      CRLF      ON where files get CR LF
#   HOST_FILES   the stand-in host: its libraries and rotamor-sim, "|"-separated
#   LOAD_MODULE  tests/support/load_module           EMULATOR  "|"-separated, or empty
#   ODDS_PAGE    ON where the build makes halvorn-odds.html
# Makes the package with CPack, unpacks it into a fresh folder, checks that it holds exactly the
# two modules, INSTALL.txt and the odds page, adds the stand-in host and a copy of the sample host files as a
# player's host folder would hold them, and loads both modules from there: the installer edits
# the folder's page, and the strategy module answers Halvorn_Percentage.
include(${CMAKE_CURRENT_LIST_DIR}/script_run.cmake)

string(REPLACE "|" ";" HOST_FILES "${HOST_FILES}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)

run(cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages)
set(archive ${WORK_DIR}/packages/${PACKAGE}${EXTENSION})
if(NOT EXISTS ${archive})
  message(FATAL_ERROR "no package ${archive}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${archive}
                WORKING_DIRECTORY ${WORK_DIR}/unpacked COMMAND_ERROR_IS_FATAL ANY)

set(folder ${WORK_DIR}/unpacked/${PACKAGE})
file(GLOB content RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/* ${folder}/*)
list(SORT content)
set(expected ${PACKAGE} ${PACKAGE}/${INSTALLER_FILE} ${PACKAGE}/${STRATEGY_FILE}
             ${PACKAGE}/INSTALL.txt ${PACKAGE}/samples)
if(ODDS_PAGE)
  list(APPEND expected ${PACKAGE}/halvorn-odds.html)
endif()
list(SORT expected)
if(NOT content STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${content}\nnot\n  ${expected}")
endif()

# Every line of INSTALL.txt ends alike: CR LF in the Windows package, LF elsewhere, and no CR
# stands anywhere else. Read as bytes, one line per list entry.
file(READ ${folder}/INSTALL.txt install_hex HEX)
string(REGEX REPLACE "(..)" "\\1 " install_bytes "${install_hex}")
string(REPLACE "0a " "0a ;" install_lines "${install_bytes}")
set(line_number 0)
foreach(line IN LISTS install_lines)
  if(line STREQUAL "")
    continue()
  endif()
  math(EXPR line_number "${line_number} + 1")
  if(NOT line MATCHES "0a $")
    message(FATAL_ERROR "INSTALL.txt: line ${line_number} (the last) has no line end")
  endif()
  string(REGEX REPLACE "(0d )?0a $" "" line_text "${line}")
  if(line_text MATCHES "(^| )0d ")
    message(FATAL_ERROR "INSTALL.txt: line ${line_number} holds a CR inside it")
  endif()
  if(CRLF AND NOT line MATCHES "0d 0a $")
    message(FATAL_ERROR "INSTALL.txt: line ${line_number} ends in a bare LF, not CR LF")
  elseif(NOT CRLF AND line MATCHES "0d 0a $")
    message(FATAL_ERROR "INSTALL.txt: line ${line_number} ends in CR LF, not LF")
  endif()
endforeach()
if(line_number LESS 10)
  message(FATAL_ERROR "INSTALL.txt holds only ${line_number} lines")
endif()

file(COPY ${HOST_FILES} ${FIXTURES}/host/index.html ${FIXTURES}/host/scripts.js
     DESTINATION ${folder})

# The installer, loaded as the host loads it at its start, edits the files beside it.
run(${EMULATOR} ${LOAD_MODULE} ${folder}/${INSTALLER_FILE})
# file(READ) drops CRs, so the expected bytes are written out and the files compared whole.
foreach(file index.html scripts.js)
  file(READ ${FIXTURES}/host_installed/${file} want)
  if(CRLF)
    string(REPLACE "\n" "\r\n" want "${want}")
  endif()
  file(WRITE ${WORK_DIR}/expected_${file} "${want}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/expected_${file}
                          ${folder}/${file} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${file} in the host folder is not as the installer leaves it")
  endif()
endforeach()

# The stand-in host program loads the strategy module from its own folder.
get_filename_component(program_name ${SIM} NAME)
run(${EMULATOR} ${folder}/${program_name} percentage 0.5 200 50 150)
string(REPLACE "\r" "" run_output "${run_output}")
string(REGEX MATCH "\n(([0-9]|[1-9][0-9]|100)(\\.[0-9])?)\n$" percentage "${run_output}")
if(NOT percentage)
  message(FATAL_ERROR "Halvorn_Percentage gave no percentage:\n${run_output}")
endif()
message(STATUS "Halvorn_Percentage from the unpacked package: ${CMAKE_MATCH_1}")
