// The command line's charts of the analysis, drawn with the SVG builder: the exact distribution
// of the final balance (`odds --chart`), a study's final balances beside that distribution
// (`study --chart`), and the spread of a study's balance paths (`study --paths-chart`).
//
// Each function returns a complete SVG document; `write_svg_file` in host/sim/svg/svg_chart.h
// writes one. The bars of a distribution are those of odds::Binning (analysis/odds/binning.h),
// the odds page's too; a chart of any input stays within about 200 KB.
//
// Thread safety: none needed; the functions keep no state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/odds/odds.h"
#include "analysis/study/path_bands.h"
#include "analysis/study/study.h"

namespace halvorn::charts {

// The final-balance distribution of a game as probability bars.
std::string odds_chart(const odds::SimulatorGame& game, const odds::Odds& odds);
std::string odds_chart(const odds::LiveGame& game, const odds::Odds& odds);

// How many runs ended with each final balance, over the runs without an error.
std::map<rotamor_sim::Cents, std::uint64_t> final_balances(
    const std::vector<halvorn::study::RunResult>& results);

// A study's final balances as the share of runs per bar, with the exact distribution
// (`exact`, (balance, probability) pairs; none when null) as points over the bars.
std::string study_chart(const halvorn::study::StudyPlan& plan,
                        const std::map<rotamor_sim::Cents, std::uint64_t>& finals,
                        const std::vector<std::pair<double, double>>* exact);

// The balance after each spin over all runs of a study: the 5-95 % and 25-75 % bands, the
// median and the sample paths.
std::string paths_chart(const halvorn::study::StudyPlan& plan,
                        const halvorn::study::PathBands& bands);

}  // namespace halvorn::charts
