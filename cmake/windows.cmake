# What the Windows cross build needs besides the toolchain file: nlohmann/json (header-only)
# from the build machine, GoogleTest built from its Debian sources for the target, and Wine to
# run the test programs.

# The build machine's /usr/include must not reach the cross compiler, so only the json headers
# are exposed, through a folder of their own.
set(HALVORN_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
find_path(HALVORN_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
file(MAKE_DIRECTORY ${HALVORN_JSON_INCLUDE})
file(CREATE_LINK ${HALVORN_JSON_HEADERS}/nlohmann ${HALVORN_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
                      INTERFACE_INCLUDE_DIRECTORIES ${HALVORN_JSON_INCLUDE})

# Test programs run under Wine in a private prefix inside the build folder. Set before any
# target exists, since each target takes its emulator when it is made.
find_program(HALVORN_WINE NAMES wine wine64)
if(HALVORN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh
                                    ${CMAKE_BINARY_DIR}/wineprefix)
endif()

if(HALVORN_TESTS)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest)
endif()

# The host loads its modules by their plain names: Halvorn.dll, not libHalvorn.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")
