# Checks the two rules of the project's layout. First, includes run one way, from the program down
# to the platform:
#
#   tools/ -> analysis/ -> strategy/, host/sim/ -> host/, installer/ -> platform/
#
# A file may include from its own folder (subfolders included: analysis/odds/ and
# analysis/study/ are one folder) and from the folders below its own, never from a folder above
# it or beside it: the strategy module is written against the host interface and knows nothing
# of the stand-in host (host/sim/), which knows nothing of the strategy either; the host
# interface and the installer know nothing of each other. Nor may these folders include from
# anywhere else (tests/, bench/, fuzz/, ...), which in turn may include anything.
#
# Second, code for one operating system lives in platform/: elsewhere no file includes a system's
# own headers (<windows.h>, <unistd.h>, <sys/...>, ...) or tests which system it is built for
# (_WIN32, __linux__, ...), but for the few that must, listed below with the reason.
#
# Usage: cmake -DSOURCE_DIR=<tree> -P check_layout.cmake
# Prints one line per place against the rules, "FILE includes PATH, ..." or "FILE holds ...",
# and fails when there is one. Includes are the lines that start with #include; a quoted include that names none of
# the folders is taken relative to the including file, as the compiler takes it first.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<tree> -P check_layout.cmake")
endif()
cmake_path(ABSOLUTE_PATH SOURCE_DIR NORMALIZE OUTPUT_VARIABLE root)

# The folders in order, from the top; folders on one line (joined by +) are at one level.
set(levels tools analysis strategy+host/sim host+installer platform)
# Folders outside the order, which may include anything and must not be included by the above.
set(outside tests bench fuzz web package cmake scripts)
# Files outside platform/ that hold code for one system, and why they must.
set(system_code_allowed
  installer/load.cpp     # the module's load hook: DllMain on Windows, a constructor elsewhere
  installer/line_file.h  # the line end the installer writes, that of the host's system
)

set(folders "")
set(level 0)
foreach(entry IN LISTS levels)
  string(REPLACE "+" ";" at_level "${entry}")
  foreach(folder IN LISTS at_level)
    list(APPEND folders ${folder})
    set(level_of_${folder} ${level})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# The folder of the project path `path` (relative to the tree), the longest that holds it; empty
# when it lies in none.
function(folder_of path out)
  set(best "")
  foreach(folder IN LISTS folders outside)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND length GREATER best_length)
      set(best ${folder})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files RELATIVE ${root} LIST_DIRECTORIES false
       ${root}/${folder}/*.h ${root}/${folder}/*.hpp ${root}/${folder}/*.cpp ${root}/${folder}/*.cc
       ${root}/${folder}/*.inc)
  foreach(file IN LISTS files)
    folder_of(${file} home)
    if(NOT home STREQUAL folder)
      continue()  # a subfolder with a place of its own (host/sim/ within host/)
    endif()
    if(NOT home STREQUAL "platform" AND NOT file IN_LIST system_code_allowed)
      file(STRINGS ${root}/${file} system_lines REGEX
           "^[ \t]*#[ \t]*(include[ \t]*<((windows|unistd|fcntl|io|dlfcn|dirent)\\.h|sys/)|(if|ifdef|ifndef|elif)[^a-zA-Z_](.*[^a-zA-Z0-9_])?(_WIN32|_WIN64|__linux__|__APPLE__|__unix__)([^a-zA-Z0-9_]|$))")
      foreach(line IN LISTS system_lines)
        string(STRIP "${line}" line)
        list(APPEND violations "${file} holds code for one system (${line}), which belongs in platform/")
      endforeach()
    endif()
    # Only the include lines: a whole file as a CMake list would let a bracket in the code join
    # lines together.
    file(STRINGS ${root}/${file} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([\"<])([^\">]+)[\">]")
        continue()
      endif()
      set(quoted ${CMAKE_MATCH_1})
      set(included ${CMAKE_MATCH_2})
      string(REGEX MATCH "^[^/]+" first "${included}")
      if(NOT first IN_LIST folders AND NOT first IN_LIST outside)
        if(NOT quoted STREQUAL "\"")
          continue()  # a system or third-party header
        endif()
        cmake_path(GET file PARENT_PATH here)
        cmake_path(APPEND here ${included} OUTPUT_VARIABLE included)
        cmake_path(NORMAL_PATH included)
      endif()
      folder_of("${included}" target)
      set(where "${file} includes ${included}")
      if(target STREQUAL "")
        list(APPEND violations "${where}, outside every folder of the project")
      elseif(target IN_LIST outside)
        list(APPEND violations "${where}, from ${target}/, which no folder of the program may use")
      elseif(NOT target STREQUAL home AND NOT level_of_${target} GREATER level_of_${home})
        if(level_of_${target} EQUAL level_of_${home})
          list(APPEND violations "${where}, from ${target}/, which stands beside ${home}/")
        else()
          list(APPEND violations "${where}, from ${target}/, which stands above ${home}/")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(LENGTH violations count)
  list(JOIN violations "\n" text)
  message("${text}")
  string(REPLACE "+" ", " order "${levels}")
  string(REPLACE ";" " -> " order "${order}")
  message(FATAL_ERROR "${count} place(s) against the layout: includes run ${order}, and "
                      "code for one system lives in platform/")
endif()
