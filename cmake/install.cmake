# What `cmake --install` puts where, and the package configuration through which a host project
# finds the modules with find_package(Halvorn CONFIG).
#
# Components:
#   modules       the two modules where a host looks for them: bin/ on Windows (DLLs), lib/
#                 elsewhere (shared libraries)
#   development   the public headers, the CMake package files, the Windows import libraries
#   player        (not installed by default) the two modules and INSTALL.txt side by side, the
#                 content of the player packages
#   stand_in_host (not installed by default) the stand-in host libraries beside the modules, so
#                 that an installed tree can load the strategy module without the real host
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(HALVORN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/halvorn)
set(HALVORN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Halvorn)
# The folder of the installed modules, where a host's own libraries stand beside them.
if(WIN32)
  set(HALVORN_INSTALL_MODULEDIR ${CMAKE_INSTALL_BINDIR})
else()
  set(HALVORN_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR})
endif()

install(TARGETS halvorn_strategy halvorn_installer EXPORT HalvornTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT modules
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT modules
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${HALVORN_INSTALL_INCLUDEDIR})

# Paths as the headers include each other ("platform/export.h"), under include/halvorn/.
foreach(header strategy/halvorn.h strategy/rules.h installer/add_strategy.h platform/export.h
               host/rotamor.h host/live_graph.h host/percentages.h host/answers_in_place.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
          DESTINATION ${HALVORN_INSTALL_INCLUDEDIR}/${folder} COMPONENT development)
endforeach()

install(EXPORT HalvornTargets NAMESPACE halvorn:: DESTINATION ${HALVORN_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/HalvornConfig.cmake.in
  ${PROJECT_BINARY_DIR}/HalvornConfig.cmake INSTALL_DESTINATION ${HALVORN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/HalvornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/HalvornConfig.cmake
              ${PROJECT_BINARY_DIR}/HalvornConfigVersion.cmake
        DESTINATION ${HALVORN_INSTALL_CMAKEDIR} COMPONENT development)

# COMPONENT and EXCLUDE_FROM_ALL apply to the one kind of file they follow.
install(TARGETS halvorn_host_rotamor halvorn_host_live_graph halvorn_host_percentages
  RUNTIME DESTINATION ${HALVORN_INSTALL_MODULEDIR} COMPONENT stand_in_host EXCLUDE_FROM_ALL
  LIBRARY DESTINATION ${HALVORN_INSTALL_MODULEDIR} COMPONENT stand_in_host EXCLUDE_FROM_ALL
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT stand_in_host EXCLUDE_FROM_ALL)
