// The installer run and the search for the host's files.
#include "installer/install.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "installer/add_strategy.h"
#include "installer/file_bytes.h"
#include "installer/line_edits.h"
#include "installer/line_file.h"
#include "installer/operations.h"
#include "installer/payloads.h"
#include "installer/rollback_journal.h"
#include "installer/run_lock.h"
#include "platform/platform.h"

namespace halvorn::installer {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> bundle_dir(platform::FileSystem& files) {
  const std::optional<std::string> value = files.environment_variable(kBundleDirVariable);
  if (!value || value->empty()) return std::nullopt;
  return fs::absolute(platform::path_from_utf8(*value));
}

// The file this code was loaded from: the module, or a program that links this code.
fs::path own_file(platform::FileSystem& files) {
  fs::path file;
  if (const std::error_code error = files.own_module_file(file)) {
    throw std::runtime_error("cannot find the file of the installer module: " + error.message());
  }
  return file;
}

struct Step {
  const char* file_name;
  Insertion insertion;
  const char* code;
  const char* anchor;
};

// Order matters: each insertion reads its file as the one before left it.
constexpr Step kSteps[] = {
    {"index.html", Insertion::kAfterLine, code1, kStrategyOptionAnchor},
    {"index.html", Insertion::kAfterTwoLines, code2, kLuckyNumberInputAnchor},
    {"scripts.js", Insertion::kAfterLine, code3, kOtherToggleCallAnchor},
    {"scripts.js", Insertion::kAfterThreeLines, code4, kLuckyNumberResetAnchor},
};

std::string utf8(const fs::path& path) { return platform::path_to_utf8(path); }

RunOutcome outcome_for(const fs::path& base_path) {
  RunOutcome outcome;
  for (const char* name : {"index.html", "scripts.js"}) outcome.files.push_back({base_path / name});
  return outcome;
}

// `text` with the path through which the run reaches the locked folder named as the folder,
// so that messages name the files as the user does.
std::string shown(const RunLock& lock, std::string text) {
  if (lock.access_folder() == lock.folder()) return text;
  const std::string through = utf8(lock.access_folder());
  const std::string folder = utf8(lock.folder());
  for (std::size_t at = text.find(through); at != std::string::npos;
       at = text.find(through, at + folder.size())) {
    text.replace(at, through.size(), folder);
  }
  return text;
}

// What every run does first, under the lock: takes the lock, mends half-written files and
// removes stale temporary files. Returns false, after saying why, when the run must not touch
// the folder; `usable` tells, per file, whether it may be edited (its mending did not fail).
bool prepare(platform::FileSystem& files, const fs::path& base_path, RunLock& lock,
             RunOutcome& outcome, bool usable[2]) {
  switch (lock.take(base_path)) {
    case RunLock::Result::kTaken:
    case RunLock::Result::kNoFolder: break;
    case RunLock::Result::kHeld:
      outcome.locked_out = true;
      std::cout << held_message(lock) << std::endl;
      return false;
    case RunLock::Result::kReplaced: std::cout << replaced_message(lock) << std::endl; return false;
    case RunLock::Result::kFailed:
      std::cout << "An error occurred: cannot lock '" << utf8(lock.folder())
                << "': " << lock.error().message() << ". Nothing was changed in '"
                << utf8(base_path) << "'." << std::endl;
      return false;
  }

  // The journals are named after the files' identities, so whatever the path names now, only
  // the journals of the files found there are used.
  for (int i = 0; i < 2; ++i) {
    const fs::path& file = outcome.files[static_cast<std::size_t>(i)].path;
    usable[i] = true;
    try {
      fs::path journal;
      switch (
          recover_interrupted_rewrite(files, lock.access_folder() / file.filename(), &journal)) {
        case Recovery::kRestored: std::cout << restored_message(file) << std::endl; break;
        case Recovery::kKept:
          // Neither the file nor the journal may be undone by this run: the file is left.
          std::cout << kept_message(file, journal) << std::endl;
          usable[i] = false;
          break;
        case Recovery::kUntrusted:
          std::cout << untrusted_message(file, journal) << std::endl;
          break;
        case Recovery::kNoJournal:
        case Recovery::kJournalRemoved: break;
      }
    } catch (const std::exception& e) {
      std::cout << "An error occurred: " << shown(lock, e.what()) << std::endl;
      usable[i] = false;
    }
  }

  // Temporary files left by an earlier rewrite that was killed midway, in every folder whose
  // files the run replaces: the base folder, and the folder a linked file lives in.
  std::vector<fs::path> folders{lock.access_folder()};
  for (const RunOutcome::File& file : outcome.files) {
    try {
      const fs::path folder =
          rewritten_file(files, lock.access_folder() / file.path.filename()).parent_path();
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
        folders.push_back(folder);
      }
    } catch (const std::exception&) {
      // a link that leads nowhere: its edit reports it
    }
  }
  for (const fs::path& folder : folders) remove_stale_temporary_files(files, folder);
  return true;
}

// The lines of the installer's texts at which the block removals start: in the page, the
// drop-down entry and the first line of each option container; in the script, the call and the
// first line of the toggle function. Each is a whole line, line end included, so it matches
// only a line that the installer added.
std::vector<std::string> start_markers(const char* file_name) {
  auto first_line = [](const char* code) {
    for (const std::string& line : split_lines(code)) {
      if (line != "\n") return line;
    }
    return std::string();
  };
  if (std::string_view(file_name) == "scripts.js") return {first_line(code3), first_line(code4)};
  std::vector<std::string> markers{first_line(code1)};
  for (const std::string& line : split_lines(code2)) {
    if (line.find("<div") != std::string::npos) markers.push_back(line);
  }
  return markers;
}

// The text of the file with the strategy taken out, or no value when it holds none of it.
std::optional<std::string> without_strategy(const Lines& lines, const char* file_name) {
  const std::string before = joined(lines);
  std::string text = before;
  // Last insertion first, so each is taken back from the text as it left it; again while any
  // was, for files that received the texts more than once.
  for (bool undone = true; undone;) {
    undone = false;
    for (auto step = std::rbegin(kSteps); step != std::rend(kSteps); ++step) {
      if (std::string_view(step->file_name) != file_name) continue;
      if (auto earlier = undo_insertion(text, step->insertion, step->code, step->anchor)) {
        text = std::move(*earlier);
        undone = true;
      }
    }
  }
  const std::vector<std::string> markers = start_markers(file_name);
  Lines left = split_lines(text);
  const bool marked = std::any_of(left.begin(), left.end(), [&](const std::string& line) {
    return std::any_of(markers.begin(), markers.end(),
                       [&](const std::string& m) { return line.find(m) != std::string::npos; });
  });
  if (marked) {
    const BlockCounting counting =
        std::string_view(file_name) == "index.html" ? kHtmlBlocks : kScriptBlocks;
    text = joined(remove_blocks(left, markers, counting));
  }
  if (text == before) return std::nullopt;
  return text;
}

RunOutcome& load_outcome() {
  static RunOutcome outcome;
  return outcome;
}

}  // namespace

fs::path locate_base_path(platform::FileSystem& files) {
  if (auto dir = bundle_dir(files)) return *dir;
  return fs::absolute(own_file(files)).parent_path();
}

RunOutcome install_into(const fs::path& base_path, platform::FileSystem& files) {
  RunOutcome outcome = outcome_for(base_path);
  RunLock lock(files);
  bool usable[2] = {false, false};
  if (!prepare(files, base_path, lock, outcome, usable)) return outcome;

  // Each file gets all of its insertions or none: they are made on its lines in memory, in
  // order, each reporting its own outcome, and the file is rewritten once at the end.
  bool replaced = false;
  for (int i = 0; i < 2; ++i) {
    RunOutcome::File& result = outcome.files[static_cast<std::size_t>(i)];
    const std::string file_name = platform::path_to_utf8(result.path.filename());
    if (!usable[i] || replaced) continue;  // its mending failed, or the folder is gone
    const fs::path file = lock.access_folder() / result.path.filename();
    std::vector<const Step*> steps;
    for (const Step& step : kSteps) {
      if (file_name == step.file_name) steps.push_back(&step);
    }
    Lines lines;
    try {
      lines = read_line_file(files, file);
    } catch (const std::exception& e) {
      // Each insertion reports the failure, as each would have met it.
      for (std::size_t n = 0; n < steps.size(); ++n) {
        std::cout << "An error occurred: " << shown(lock, e.what()) << std::endl;
      }
      continue;
    }
    bool complete = true, edited = false;
    for (const Step* step : steps) {
      if (stands_after_anchor(lines, step->insertion, step->code, step->anchor)) {
        std::cout << "Strategy 'Halvorn' is already installed in '" << utf8(result.path)
                  << "' after '" << step->anchor << "'. Code not added again." << std::endl;
        continue;
      }
      const auto pieces = insert_after_anchor(lines, step->insertion, step->code, step->anchor);
      if (!pieces) {
        std::cout << "Target line '" << step->anchor << "' not found in file. Code not added."
                  << std::endl;
        complete = false;
        continue;
      }
      lines = split_lines(joined(*pieces));
      edited = true;
    }
    if (!complete) {
      if (edited) {
        std::cout << "'" << utf8(result.path)
                  << "' was left as it was: not every insertion could be made in it." << std::endl;
      }
      continue;
    }
    if (edited) {
      if (!lock.still_names_folder()) {
        std::cout << replaced_message(lock) << std::endl;
        replaced = true;
        continue;
      }
      try {
        if (write_line_file(files, file, {joined(lines)}) == Rewrite::kInPlace) {
          std::cout << rewritten_in_place_message(result.path) << std::endl;
        }
        result.changed = true;
      } catch (const std::exception& e) {
        std::cout << "An error occurred: " << shown(lock, e.what()) << std::endl;
        continue;
      }
    }
    result.done = true;
  }
  return outcome;
}

RunOutcome uninstall_from(const fs::path& base_path, platform::FileSystem& files) {
  RunOutcome outcome = outcome_for(base_path);
  RunLock lock(files);
  bool usable[2] = {false, false};
  if (!prepare(files, base_path, lock, outcome, usable)) return outcome;

  bool rewritten = false, replaced = false;
  for (int i = 0; i < 2; ++i) {
    RunOutcome::File& result = outcome.files[static_cast<std::size_t>(i)];
    const char* file_name = i == 0 ? "index.html" : "scripts.js";
    const fs::path file = lock.access_folder() / result.path.filename();
    if (!usable[i] || replaced) {
      std::cout << utf8(result.path) << ": left as it is" << std::endl;
      continue;
    }
    try {
      const std::optional<std::string> text =
          without_strategy(read_line_file(files, file), file_name);
      if (!text) {
        std::cout << utf8(result.path) << ": no strategy found, unchanged" << std::endl;
      } else if (!lock.still_names_folder()) {
        std::cout << replaced_message(lock) << std::endl;
        std::cout << utf8(result.path) << ": left as it is" << std::endl;
        replaced = true;
        continue;
      } else {
        if (write_line_file(files, file, {*text}) == Rewrite::kInPlace) {
          std::cout << rewritten_in_place_message(result.path) << std::endl;
        }
        std::cout << utf8(result.path) << ": strategy removed" << std::endl;
        rewritten = result.changed = true;
      }
      result.done = true;
    } catch (const std::exception& e) {
      std::cout << utf8(result.path) << ": An error occurred: " << shown(lock, e.what())
                << std::endl;
    }
  }
  if (!rewritten && outcome.all_done()) {
    std::cout << "the strategy is not installed there; nothing changed" << std::endl;
  }
  return outcome;
}

RunOutcome outcome_at_load() { return load_outcome(); }

bool run_installer_once() noexcept {
  static std::atomic<bool> ran{false};
  if (ran.exchange(true)) return true;
  try {
    fs::path base_path;
    try {
      base_path = locate_base_path();
    } catch (const std::exception& e) {
      std::cout << "An error occurred: cannot find the host's files: " << e.what() << std::endl;
      return false;
    }
    load_outcome() = install_into(base_path);
  } catch (...) {
    // Only running out of memory or a broken standard output gets here; the host must still
    // be able to load the module.
  }
  return true;
}

}  // namespace halvorn::installer
