// The rotamor-sim commands, one source file each; host_main.cpp dispatches to them.
#pragma once

#include "tools/rotamor-sim/cli.h"

namespace rotamor_sim::cmd {

int install(const cli::Args& args);     // cmd_install.cpp
int simulate(const cli::Args& args);    // cmd_analysis.cpp
int percentage(const cli::Args& args);  // cmd_analysis.cpp
int optimal(const cli::Args& args);     // cmd_analysis.cpp
int play(const cli::Args& args);        // cmd_play.cpp
int odds(const cli::Args& args);        // cmd_odds.cpp
int rank(const cli::Args& args);        // cmd_rank.cpp
int compare(const cli::Args& args);     // cmd_compare.cpp
int study(const cli::Args& args);       // cmd_study.cpp
int uninstall(const cli::Args& args);   // cmd_uninstall.cpp

}  // namespace rotamor_sim::cmd
