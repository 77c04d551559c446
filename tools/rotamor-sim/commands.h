// The rotamor-sim commands, one source file each; main.cpp lists them in the usage and
// dispatches to them. Each file declares its command's name, synopsis, options and function.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cmd {

int install(const cli::Args& args);    // cmd_install.cpp
int uninstall(const cli::Args& args);  // cmd_uninstall.cpp

// The folder DIR of install and uninstall, made absolute; throws UsageError when it is empty,
// longer than a path can be, or not a folder.
std::filesystem::path host_folder(const cli::Args& args);  // cmd_install.cpp

// "index.html and scripts.js", or the one name: the host files a command names.
std::string host_file_names(const std::vector<std::filesystem::path>& files);

extern const cli::Command kInstall;     // cmd_install.cpp
extern const cli::Command kUninstall;   // cmd_uninstall.cpp
extern const cli::Command kSimulate;    // cmd_simulator.cpp
extern const cli::Command kPercentage;  // cmd_simulator.cpp
extern const cli::Command kOptimal;     // cmd_simulator.cpp
extern const cli::Command kPlay;        // cmd_play.cpp
extern const cli::Command kOdds;        // cmd_odds.cpp
extern const cli::Command kRank;        // cmd_rank.cpp
extern const cli::Command kCompare;     // cmd_compare.cpp
extern const cli::Command kStudy;       // cmd_study.cpp
extern const cli::Command kTarget;      // cmd_target.cpp
extern const cli::Command kCheck;       // cmd_check.cpp

}  // namespace rotamor_sim::cmd
