// rotamor-sim check: how a player's own record (spin histories, traces, run records, balance
// series) stands against the exact odds of the live game.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "analysis/check/check.h"
#include "tools/rotamor-sim/commands.h"
#include "tools/rotamor-sim/inputs.h"

namespace rotamor_sim::cmd {

using cli::Args;
using cli::Command;
using cli::Field;
using cli::UsageError;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The second list, of fields read by position, is empty because the positional words of this
// command are file names. The fields in the third list are the ones that kCheck offers as options,
// so a field added to one belongs in the other too.
const cli::FieldsTaken kTaken = {cli::Game::kLive,
                                 {},
                                 {Field::kBalance, Field::kGoal, Field::kBaseUnit, Field::kMaxLoss,
                                  Field::kProgression, Field::kRule, Field::kTableLimit}};

// Reads one file whole, or throws: UsageError when the name is no regular file or the file is over
// the limit, runtime_error when the bytes cannot be read.
std::string read_whole(const std::string& name) {
  std::error_code error;
  const fs::path file(name);
  // Folders, pipes and devices are refused here, since the code below needs a size that is known
  // before reading.
  if (!fs::is_regular_file(file, error)) {
    throw UsageError(cli::quoted(name) + " is not a file that can be read");
  }
  // The size is tested before the buffer is made, so a huge file costs no memory. The shift by 20
  // in the message turns bytes into MiB.
  const std::uintmax_t size = fs::file_size(file, error);
  if (error || size > halvorn::check::kMaxFileBytes) {
    throw UsageError(cli::quoted(name) + " is larger than " +
                     std::to_string(halvorn::check::kMaxFileBytes >> 20) + " MiB");
  }
  std::ifstream in(file, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  // `read` fails when fewer than `size` bytes arrive, so a file that shrinks after its size was
  // taken is refused and not padded with zero bytes.
  if (!in.read(text.data(), static_cast<std::streamsize>(size))) {
    throw std::runtime_error(cli::quoted(name) + ": cannot be read");
  }
  return text;
}

// A null p is shown as "-". Below 0.001 four decimals would leave few or no digits, so the
// exponent form takes over: 0.0312 prints as 0.0312, but 0.00004 as 4.00e-05.
std::string p_cell(const json& p) {
  if (p.is_null()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, p.get<double>() < 0.001 ? "%.2e" : "%.4f", p.get<double>());
  return text;
}

// Reads everything from the JSON object that --json would print, so the two outputs cannot differ
// in their figures, only in rounding. A key renamed where the object is built has to be renamed
// here as well.
void print_text(const json& out) {
  const json& in = out["input"];
  std::printf(
      "check against the live game: balance %.2f, goal %.2f, base unit %s, loss limit "
      "%.2f, %s, %s, table limit %s\n",
      in["balance"].get<double>(), in["goal"].get<double>(),
      cli::shortest(in["base_unit"].get<double>()).c_str(), in["max_loss"].get<double>(),
      in["progression"].get<std::string>().c_str(), in["rule"].get<std::string>().c_str(),
      cli::shortest(in["table_limit"].get<double>()).c_str());
  for (const json& f : in["files"]) {
    const std::size_t lines = f["lines"].get<std::size_t>();
    std::printf("  %s: %s, %zu %s\n", f["file"].get<std::string>().c_str(),
                f["format"].get<std::string>().c_str(), lines, lines == 1 ? "line" : "lines");
  }
  const json& skipped = out["skipped"];
  // Unreadable lines and records left out are kept apart: the first are listed one by one, so the
  // array's size is their count, while the second come grouped by reason with a count of their
  // own.
  if (!skipped["lines"].empty()) {
    std::printf("left out: %zu lines that cannot be read (--skip-bad)\n", skipped["lines"].size());
  }
  for (const json& r : skipped["records"]) {
    std::printf("left out: %llu records: %s\n", r["count"].get<unsigned long long>(),
                r["why"].get<std::string>().c_str());
  }
  // The widths 22, 14, 14 and 12 are repeated in each row printed below, and a change to one has
  // to be made in all of them.
  std::printf("\n%-22s %14s %14s %12s  %s\n", "test", "observed", "expected", "p", "method");
  const json& spins = out["spins"];
  // A null part means that the files held no data for it, and its rows are left out. The same goes
  // for `hits` and `runs` further down.
  if (!spins.is_null()) {
    for (const char* part : {"pockets", "groups"}) {
      const json& t = spins[part];
      if (t.is_null()) continue;
      // Compared as std::string because `part` is a plain pointer, and == on two pointers would
      // compare addresses and not letters.
      std::printf(
          "%-22s %14s %14s %12s  %s\n",
          part == std::string("pockets") ? "37 pockets" : "0 and six groups",
          ("X2 " + cli::shortest(std::round(t["statistic"].get<double>() * 1000) / 1000)).c_str(),
          (std::to_string(spins["count"].get<std::uint64_t>()) + " spins").c_str(),
          p_cell(t["p"]).c_str(), t["method"].get<std::string>().c_str());
    }
    if (!spins["hits"].is_null()) {
      const json& h = spins["hits"];
      char expected[32];
      std::snprintf(expected, sizeof expected, "%.1f", h["expected"].get<double>());
      std::printf("%-22s %14s %14s %12s  %s\n", "hits of rounds bet",
                  std::to_string(h["hits"].get<std::uint64_t>()).c_str(), expected,
                  p_cell(h["p"]).c_str(), "exact binomial");
    }
  }
  const json& runs = out["runs"];
  if (!runs.is_null()) {
    char a[32], b[32];
    // The observed cell holds wins over runs, such as 12/40, while the expected cell holds the
    // wins alone, which need not be whole.
    std::snprintf(a, sizeof a, "%llu/%llu", runs["won"].get<unsigned long long>(),
                  runs["count"].get<unsigned long long>());
    std::snprintf(b, sizeof b, "%.1f", runs["expected_won"].get<double>());
    std::printf("%-22s %14s %14s %12s  %s\n", "count of Won", a, b, p_cell(runs["p_won"]).c_str(),
                "exact binomial");
    std::snprintf(a, sizeof a, "%+.2f", runs["total"].get<double>());
    // The percentile can be missing while the total is there, and reading a null as a double would
    // throw, so a dash stands in its place.
    if (runs["total_percentile"].is_null()) {
      std::snprintf(b, sizeof b, "-");
    } else {
      std::snprintf(b, sizeof b, "pct %.1f", runs["total_percentile"].get<double>());
    }
    std::printf("%-22s %14s %14s %12s  %s\n", "total of the runs", a, b,
                p_cell(runs["p_total"]).c_str(), "exact");
    std::snprintf(a, sizeof a, "D %.4f", runs["ks"].get<double>());
    // The distance has no single expected figure, so that cell stays empty and the columns after
    // it keep their places.
    std::printf("%-22s %14s %14s %12s  %s\n", "final balances", a, "", p_cell(runs["p_ks"]).c_str(),
                "simulated");
  }
  std::printf("\n");
  for (const json& s : out["sentences"]) std::printf("%s\n", s.get<std::string>().c_str());
  for (const json& s : out["notes"]) std::printf("note: %s\n", s.get<std::string>().c_str());
  // Tested on the count of tests and not on the two parts.
  if (out["tests"]["count"] == 0)
    std::printf("Nothing to test: the files hold no spins and no runs.\n");
}

int check(const Args& args) {
  if (args.positional.empty()) throw UsageError("name at least one FILE to check");
  // The file names are taken out of a copy before the game inputs are read, since kTaken names no
  // positional field for them. The loop below still walks the names in `args`.
  Args settings = args;
  settings.positional.clear();
  halvorn::check::Settings s;
  s.game = cli::read_game_inputs(settings, kTaken);
  s.skip_bad = args.flags.count("skip-bad") != 0;
  // One Records gathers all the files, in the order given, and the tests run once over the whole.
  // Two histories of 100 spins each are thus tested as one of 200.
  halvorn::check::Records records;
  for (const std::string& name : args.positional) {
    halvorn::check::read_records(name, read_whole(name), records);
  }
  const json out = halvorn::check::check(records, s);
  if (args.flags.count("json")) {
    std::printf("%s\n", out.dump().c_str());
  } else {
    print_text(out);
  }
  return 0;
}

}  // namespace

// The entries with an empty second text are flags, which `parse` files under `flags`, where
// `check` looks for "skip-bad" and "json". In the last text, each \n starts a new paragraph of the
// help.
const Command kCheck = {
    "check",
    "FILE... [options]",
    "How a player's own record stands against the exact odds of the live game: the spins' "
    "pockets and groups, the hits of the rounds bet, the count of Won, the total of the runs "
    "and their final balances, each with a p-value and in words.",
    {
        cli::field_option(Field::kBalance, "the starting balance of the runs to count"),
        cli::field_option(Field::kGoal, "the goal of the runs to count"),
        cli::field_option(Field::kBaseUnit, "the base unit of the runs to count"),
        cli::field_option(Field::kMaxLoss),
        cli::field_option(Field::kProgression),
        cli::field_option(Field::kRule),
        cli::field_option(Field::kTableLimit),
        {"skip-bad", "",
         "leave out the lines that cannot be read (they are counted) rather than "
         "refuse the files"},
        {"json", "",
         "print one JSON object: input, skipped, spins (count, pockets, groups, hits), runs "
         "(count, won, expected_won, p_won, total, total_percentile, p_total, ks, p_ks, outcomes, "
         "running_total), band (the 5 % and 95 % points of the total), tests (count, "
         "smallest_p_holm), sentences and notes; a part with no data is null"},
    },
    "Each FILE is read by its content: a spin history (pocket numbers 0 to 36 separated by "
    "blanks, commas or line breaks, or a JSON list), the trace of play --trace (its spin lines), "
    "run records (runs.jsonl of the host's data folder, or the --runs-out CSV of study) or "
    "balance series (series.jsonl). A line that cannot be read is named with its file and why, "
    "and nothing is computed unless --skip-bad is given. Run records of another balance, goal "
    "or base unit than the options are counted and left out; the loss limit, progression, rule "
    "and table limit, which a record does not hold, come from the options.\n"
    "The pockets' counts (and those of 0 and the six groups) are tested with Pearson's "
    "statistic: p from the chi-square distribution when every pocket expects at least 5, else "
    "from 100,000 simulated tables. The hits of the balance series' rounds get an exact "
    "binomial p-value; the count of Won an exact two-sided binomial one (by the method of small "
    "p-values); the total of the runs is placed in the exact distribution of the total of that "
    "many runs; the final balances get a Kolmogorov-Smirnov distance with a p-value from 2,000 "
    "simulated records. Simulations use fixed seeds: the same files give the same figures.",
    check};

}  // namespace rotamor_sim::cmd
