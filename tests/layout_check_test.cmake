# The layout check (cmake/check_layout.cmake) over the planted tree tests/fixtures/layout/: it
# must fail and name exactly the places below, includes against the order and code for one
# system outside platform/, and the rings of rooms that include each other (a header and its
# source are one room: a ring of three closed only through sources, two rooms tied by a relative
# include, and the rings that the includes against the order close), and none of the allowed ones
# beside them in the same files (the program's includes of every folder below it, a folder's own
# subfolders, relative paths within a folder, standard headers, a commented-out include, the
# tests' includes of anything, system code in platform/ and in the installer's load hook, a name
# that merely holds the letters WIN32, a source that includes its own header, includes one way
# within a folder).
#
# Usage: cmake -DCHECK=<check_layout.cmake> -DTREE=<fixture tree> -P layout_check_test.cmake
set(expected
  "analysis/odds/odds.h includes tools/rotamor-sim/cli.h, from tools/, which stands above analysis/"
  "strategy/live/live_run.cpp includes host/sim/table.h, from host/sim/, which stands beside strategy/"
  "strategy/live/live_run.cpp includes analysis/odds/odds.h, from analysis/, which stands above strategy/"
  "strategy/live/live_run.cpp includes tests/support/fake_host.h, from tests/, which no folder of the program may use"
  "strategy/live/live_run.cpp includes tools/rotamor-sim/cli.h, from tools/, which stands above strategy/"
  "host/sim/table.h includes strategy/money.h, from strategy/, which stands beside host/sim/"
  "host/rotamor.h includes host/sim/table.h, from host/sim/, which stands above host/"
  "host/rotamor.h includes installer/add_strategy.h, from installer/, which stands beside host/"
  "installer/add_strategy.h includes host/rotamor.h, from host/, which stands beside installer/"
  "platform/platform.h includes strategy/money.h, from strategy/, which stands above platform/"
  "platform/platform.h includes ../outside.h, outside every folder of the project"
  "strategy/live/live_run.cpp holds code for one system (#if defined(_WIN32)), which belongs in platform/"
  "strategy/live/live_run.cpp holds code for one system (#include <sys/stat.h>), which belongs in platform/"
  "host/sim/table.h holds code for one system (#ifdef __linux__), which belongs in platform/"
  "host/sim/table.h holds code for one system (#include <io.h>), which belongs in platform/"
  "host/rotamor includes host/sim/table, which includes host/rotamor: a ring of rooms (host/rotamor.h includes host/sim/table.h, host/sim/table.h includes host/rotamor.h)"
  "host/rotamor includes installer/add_strategy, which includes host/rotamor: a ring of rooms (host/rotamor.h includes installer/add_strategy.h, installer/add_strategy.h includes host/rotamor.h)"
  "analysis/odds/odds includes analysis/study/study, which includes strategy/live/live_run, which includes analysis/odds/odds: a ring of rooms (analysis/odds/odds.h includes analysis/study/study.h, analysis/study/study.h includes strategy/live/live_run.h, strategy/live/live_run.cpp includes analysis/odds/odds.h)"
  "installer/file_bytes includes installer/line_file, which includes installer/journal, which includes installer/file_bytes: a ring of rooms (installer/file_bytes.cpp includes installer/line_file.h, installer/line_file.h includes installer/journal.h, installer/journal.cpp includes installer/file_bytes.h)"
  "strategy/live/run_state includes strategy/live/stages, which includes strategy/live/run_state: a ring of rooms (strategy/live/run_state.cpp includes strategy/live/stages.h, strategy/live/stages.h includes strategy/live/run_state.h)")

execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with planted violations:\n${out}${err}")
endif()
# The lines that name a place; the closing summary starts with blanks.
string(REPLACE "\n" ";" lines "${err}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[^ ]+ (includes|holds) ")
    list(APPEND found "${line}")
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "the check named\n  ${found_text}\ninstead of\n  ${expected_text}")
endif()
