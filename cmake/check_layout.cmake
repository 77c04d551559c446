# Checks the three rules of the project's layout. First, includes run one way, from the program
# down to the platform:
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
# Third, no two rooms include each other, directly or through other rooms. A room is a header
# with its sources, the files of one path but for the extension (line_file.h and line_file.cpp):
# a source that includes a header which includes the source's own header ties the two rooms
# together as surely as two headers that include each other.
#
# Usage: cmake -DSOURCE_DIR=<tree> -P check_layout.cmake
# Prints one line per place against the rules, "FILE includes PATH, ..." or "FILE holds ...",
# or for a ring "ROOM includes ROOM, which includes ... ROOM: a ring of rooms (the includes)",
# and fails when there is one. Includes are the lines that start with #include; a quoted include
# that names none of the folders is taken relative to the including file, as the compiler takes
# it first.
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

# The room of a file: its path without the extension, so that a header and its sources are one.
function(room_of path out)
  string(REGEX REPLACE "\\.(h|hpp|cpp|cc|inc)$" "" room "${path}")
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

set(violations "")
# The include graph between rooms: edges_<room> lists the rooms that <room> includes, and
# via_<room>..<other> names one include that makes the edge.
set(rooms "")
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
      if(NOT target STREQUAL "" AND NOT target IN_LIST outside)
        room_of("${file}" from_room)
        room_of("${included}" to_room)
        if(NOT from_room STREQUAL to_room AND NOT to_room IN_LIST edges_${from_room})
          list(APPEND edges_${from_room} ${to_room})
          set("via_${from_room}..${to_room}" "${where}")
          if(NOT from_room IN_LIST rooms)
            list(APPEND rooms ${from_room})
          endif()
        endif()
      endif()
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

# Third, the rings of rooms. Rooms that include no room still in the graph are taken out until
# none is left; whatever stays lies on a ring or leads to one. A walk from the first room left,
# always to the first room it includes that is left, comes back to a room it passed: that ring is
# named, the include that closed it dropped from the graph, and the search goes on. So every set
# of rooms that reach each other is named at least once, each ring at most once.
function(rooms_on_rings out)
  set(left ${rooms})
  set(shrinking TRUE)
  while(shrinking)
    set(shrinking FALSE)
    set(kept "")
    foreach(room IN LISTS left)
      set(leads FALSE)
      foreach(other IN LISTS edges_${room})
        if(other IN_LIST left)
          set(leads TRUE)
          break()
        endif()
      endforeach()
      if(leads)
        list(APPEND kept ${room})
      else()
        set(shrinking TRUE)
      endif()
    endforeach()
    set(left ${kept})
  endwhile()
  set(${out} ${left} PARENT_SCOPE)
endfunction()

list(SORT rooms)
foreach(room IN LISTS rooms)
  list(SORT edges_${room})
endforeach()
rooms_on_rings(left)
while(left)
  list(GET left 0 room)
  set(walk ${room})
  while(TRUE)
    # The loop variable ends with its loop, so the room found is kept in `next`.
    foreach(other IN LISTS edges_${room})
      if(other IN_LIST left)
        set(next ${other})
        break()
      endif()
    endforeach()
    list(FIND walk ${next} back_at)
    if(NOT back_at EQUAL -1)
      break()
    endif()
    list(APPEND walk ${next})
    set(room ${next})
  endwhile()
  # The walk ends at `room`, whose include of `next` closes the ring.
  set(closing_from ${room})
  set(closing_to ${next})
  list(SUBLIST walk ${back_at} -1 ring)
  # The ring named from its first room in sorted order, so that the message does not depend on
  # where the walk came in.
  set(sorted ${ring})
  list(SORT sorted)
  list(GET sorted 0 first)
  list(FIND ring ${first} at)
  list(SUBLIST ring ${at} -1 head)
  list(SUBLIST ring 0 ${at} tail)
  set(ring ${head} ${tail} ${first})
  list(LENGTH ring length)
  math(EXPR last "${length} - 2")
  set(text "${first}")
  set(through "")
  foreach(at RANGE ${last})
    list(GET ring ${at} from)
    math(EXPR at "${at} + 1")
    list(GET ring ${at} to)
    if(at EQUAL 1)
      string(APPEND text " includes ${to}")
    else()
      string(APPEND text ", which includes ${to}")
    endif()
    list(APPEND through "${via_${from}..${to}}")
  endforeach()
  list(JOIN through ", " through)
  list(APPEND violations "${text}: a ring of rooms (${through})")
  list(REMOVE_ITEM edges_${closing_from} ${closing_to})
  rooms_on_rings(left)
endwhile()

if(violations)
  list(LENGTH violations count)
  list(JOIN violations "\n" text)
  message("${text}")
  string(REPLACE "+" ", " order "${levels}")
  string(REPLACE ";" " -> " order "${order}")
  message(FATAL_ERROR "${count} place(s) against the layout: includes run ${order}, "
                      "code for one system lives in platform/, and no two rooms (a header with "
                      "its sources) include each other")
endif()
