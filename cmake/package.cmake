# The player packages, made with CPack from the `player` install component:
#   halvorn-<version>-windows-x64.zip     (Windows build)
#   halvorn-<version>-linux-x86_64.tar.gz (Linux build)
# Each holds the two modules, INSTALL.txt and the odds page halvorn-odds.html side by side, in
# one folder of the package's name, since a player copies the modules into the host's folder as
# they are.
set(HALVORN_STRATEGY_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}Halvorn${CMAKE_SHARED_LIBRARY_SUFFIX})
set(HALVORN_INSTALLER_FILE
    ${CMAKE_SHARED_LIBRARY_PREFIX}Add_strategy_Halvorn${CMAKE_SHARED_LIBRARY_SUFFIX})
set(HALVORN_VERSION ${PROJECT_VERSION})
if(WIN32)
  set(HALVORN_PACKAGE_SYSTEM windows-x64)
  set(HALVORN_PACKAGE_GENERATOR ZIP)
  set(HALVORN_TEXT_NEWLINES CRLF)
  set(HALVORN_FROM_ADDR_HOWTO
"  Open the Start menu, type \"environment\" and choose \"Edit environment
  variables for your account\". Under \"User variables\" click \"New...\",
  enter HALVORN_FROM_ADDR as the name and your address as the value, and
  click OK twice. Then start the bot again.")
else()
  set(HALVORN_PACKAGE_SYSTEM linux-x86_64)
  set(HALVORN_PACKAGE_GENERATOR TGZ)
  set(HALVORN_TEXT_NEWLINES UNIX)
  set(HALVORN_FROM_ADDR_HOWTO
"  Start the bot from a terminal with the setting in front of its command:

    HALVORN_FROM_ADDR=you@example.com ./the-bot's-program

  or add the line  export HALVORN_FROM_ADDR=you@example.com  to the file
  .profile in your home folder and log in again.")
endif()

# configure_file's NEWLINE_STYLE sets the end of each line of the template only: the line ends
# inside a substituted value (the how-to above spans several lines) stay bare LF. So the text is
# made with LF throughout first, and every LF then becomes the package's line end.
configure_file(${PROJECT_SOURCE_DIR}/package/INSTALL.txt.in ${PROJECT_BINARY_DIR}/INSTALL.txt.lf
               @ONLY NEWLINE_STYLE UNIX)
file(READ ${PROJECT_BINARY_DIR}/INSTALL.txt.lf halvorn_install_text)
string(REPLACE "\r\n" "\n" halvorn_install_text "${halvorn_install_text}")
if(HALVORN_TEXT_NEWLINES STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" halvorn_install_text "${halvorn_install_text}")
endif()
# Written only when it changed, so that an unchanged text does not make the package anew.
set(halvorn_install_old "")
if(EXISTS ${PROJECT_BINARY_DIR}/INSTALL.txt)
  file(READ ${PROJECT_BINARY_DIR}/INSTALL.txt halvorn_install_old)
endif()
if(NOT halvorn_install_old STREQUAL halvorn_install_text)
  file(WRITE ${PROJECT_BINARY_DIR}/INSTALL.txt "${halvorn_install_text}")
endif()

install(TARGETS halvorn_strategy halvorn_installer
  RUNTIME DESTINATION . COMPONENT player EXCLUDE_FROM_ALL
  LIBRARY DESTINATION . COMPONENT player EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_BINARY_DIR}/INSTALL.txt DESTINATION . COMPONENT player EXCLUDE_FROM_ALL)
# Sample records for rotamor-sim check and the odds page's check: 1,000 study runs of the default
# game on the stand-in table as it is, and on one whose group at position 3 comes up 1.5 times
# as often (study --seed 1 --bias '{"group": 3, "weight": 1.5}').
install(FILES ${PROJECT_SOURCE_DIR}/package/samples/fair-table-runs.csv
              ${PROJECT_SOURCE_DIR}/package/samples/biased-table-runs.csv
        DESTINATION samples COMPONENT player EXCLUDE_FROM_ALL)
# The page is built where emscripten and the npm packages are present (analysis/page/);
# scripts/package.sh makes sure they are.
if(HALVORN_ODDS_PAGE_BUILT)
  install(FILES ${HALVORN_ODDS_PAGE} DESTINATION . COMPONENT player EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME halvorn)
set(CPACK_PACKAGE_VENDOR ${HALVORN_VENDOR})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(HALVORN_PACKAGE_FILE_NAME halvorn-${PROJECT_VERSION}-${HALVORN_PACKAGE_SYSTEM})
set(CPACK_PACKAGE_FILE_NAME ${HALVORN_PACKAGE_FILE_NAME})
set(CPACK_GENERATOR ${HALVORN_PACKAGE_GENERATOR})
# Players get the modules without their debugging information.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
# Only the player component goes into the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};player;/")
include(CPack)
