/*
 * Turns the argument vector into an Args checked against one command's option table, and builds
 * the help and usage texts from the same tables. parse keeps what was typed together with a
 * pointer to the command. The option readers then fetch values through Args::text, which falls
 * back to the default in that table, so whole_option and truth_option check a default just as they
 * check a typed value. A fault in the command line leaves as a UsageError. check_output_file tests
 * an output path against the disk but creates nothing.
 */
#include "tools/rotamor-sim/cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "platform/platform.h"

namespace rotamor_sim::cli {

// The fallback here is the caller's own: the default in the command's table is not consulted,
// unlike in the overload with one argument.
std::string Args::text(const std::string& key, const std::string& fallback) const {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

std::string Args::text(const std::string& key) const {
  const auto it = values.find(key);
  // A typed value wins even when it is empty, so `--chart ""` gives an empty text and not the
  // default. name_option relies on this to tell an empty name from an option left out.
  if (it != values.end()) return it->second;
  if (command) {
    for (const Option& o : command->options) {
      if (o.name == key) return o.fallback;
    }
  }
  // Reached for an option the table does not list, or when there is no command. An option listed
  // without a default also reads as empty, so callers that must know whether it was given look in
  // `values`.
  return {};
}

std::vector<Option> joined(std::vector<Option> a, const std::vector<Option>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Args parse(int argc, char** argv, const Command& command) {
  Args args;
  // Only the address is kept, for the defaults, so the Command has to outlive the Args.
  args.command = &command;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    // Reading goes on after a help flag, so an unknown or repeated option further along still
    // throws.
    if (word == "--help" || word == "-h") {
      args.help = true;
      continue;
    }
    // A single dash does not make an option: "-5" is kept as a positional value, and its reader
    // has to judge it.
    if (word.rfind("--", 0) != 0) {
      args.positional.push_back(word);
      continue;
    }
    // The whole rest of the word is the key. "--runs=5" is looked up as an option named "runs=5"
    // and so is not split into a name and a value.
    const std::string key = word.substr(2);
    const auto option = std::find_if(command.options.begin(), command.options.end(),
                                     [&](const Option& o) { return o.name == key; });
    if (option == command.options.end()) {
      throw UsageError("unknown option " + halvorn::inputs::shortened(word) + " for " +
                       command.name);
    }
    // `has` looks in both `values` and `flags`, so a flag given twice is refused like a value
    // given twice.
    if (args.has(key)) throw UsageError("option " + word + " is given twice");
    // An option whose `value` text in the table is empty is a flag. Filling in that text therefore
    // changes how the command line is read, not just the help.
    if (option->value.empty()) {
      args.flags.insert(key);
    } else {
      if (i + 1 >= argc) throw UsageError("option " + word + " needs a value");
      // The next word is taken whatever it looks like, and `++i` keeps the loop from reading it
      // again as an option or a positional value.
      args.values[key] = argv[++i];
    }
  }
  return args;
}

namespace {

// `text` broken into lines of at most `width` characters, each after `indent` spaces but the
// first, which continues the current line.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out, line;
  std::istringstream words(text);
  bool first = true;
  for (std::string word; words >> word;) {
    // The 1 is the blank before the word. A word longer than `width` is not cut: with `line` empty
    // the test fails, and the word gets an overlong line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += (first ? "" : std::string(indent, ' ')) + line + "\n";
      first = false;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += (first ? "" : std::string(indent, ' ')) + line + "\n";
  // Empty text still gives a line end, because callers put a head in front of it that would
  // otherwise run into the next line. It also keeps blank lines in a command's details.
  return out.empty() ? "\n" : out;
}

std::string listed(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ", ") + v;
  return out;
}

// The option's name and value, padded to the column of the texts.
std::string option_head(const std::string& head, std::size_t column) {
  // At least two blanks part the head from its text. For column 26, a head of 24 characters gets
  // two blanks; one of 25 sends the text to the next line, indented by 26.
  return head + (head.size() + 2 <= column ? std::string(column - head.size(), ' ')
                                           : "\n" + std::string(column, ' '));
}

}  // namespace

std::string help_text(const Command& command) {
  std::string out = "usage: rotamor-sim " + command.name;
  if (!command.synopsis.empty()) out += " " + command.synopsis;
  out += "\n\n" + wrapped(command.summary, 0, 96);
  if (!command.options.empty()) out += "\noptions:\n";
  constexpr std::size_t kColumn = 26;
  for (const Option& o : command.options) {
    const std::string head =
        option_head("  --" + o.name + (o.value.empty() ? "" : " " + o.value), kColumn);
    std::string text = o.help;
    if (!o.allowed.empty()) text += "; one of " + listed(o.allowed);
    if (!o.fallback.empty()) text += " (default: " + o.fallback + ")";
    out += head + wrapped(text, kColumn, 96 - kColumn);
  }
  out += option_head("  --help, -h", kColumn) + "this help\n";
  if (!command.details.empty()) {
    out += "\n";
    std::istringstream paragraphs(command.details);
    for (std::string paragraph; std::getline(paragraphs, paragraph);) {
      // A line that starts with two spaces is shown as it is written.
      out += paragraph.rfind("  ", 0) == 0 ? paragraph + "\n" : wrapped(paragraph, 0, 96);
    }
  }
  return out;
}

std::string usage_text(const std::vector<const Command*>& commands) {
  std::string out = "usage: rotamor-sim COMMAND [ARGUMENTS]\n\ncommands:\n";
  for (const Command* c : commands) {
    // The summary below starts at column 6 and wraps at 90, so it ends by column 96 like the help
    // of a single command.
    std::string head = "  " + c->name + (c->synopsis.empty() ? "" : " " + c->synopsis);
    out += head + "\n      " + wrapped(c->summary, 6, 90);
  }
  out +=
      "  --version\n      the program's version\n\n"
      "rotamor-sim COMMAND --help shows a command's options, their defaults and allowed values.\n";
  return out;
}

std::uint64_t whole_number(const std::string& given, const std::string& what, std::uint64_t low,
                           std::uint64_t high) {
  // Blanks around a number are no part of it, as with amounts (a pasted value often has them).
  const std::size_t first = given.find_first_not_of(" \t\r\n");
  // Blank-only input has no first character to cut from, and `substr` would throw on npos, so it
  // becomes the empty text and is refused below. For " 12 " the first is at 1 and the last at 2,
  // which keeps 2 characters, "12".
  const std::string text = first == std::string::npos
                               ? std::string()
                               : given.substr(first, given.find_last_not_of(" \t\r\n") - first + 1);
  std::uint64_t value = 0;
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A text of digits alone can still fail: 18446744073709551616 is one past the type's end, and
  // from_chars reports it as out of range instead of wrapping it round.
  if (!digits || error != std::errc() || end != text.data() + text.size() || value < low ||
      value > high) {
    // A range up to the type's end is open: its end is no figure a person means.
    const std::string to = high == std::numeric_limits<std::uint64_t>::max()
                               ? std::string()
                               : " to " + std::to_string(high);
    throw UsageError(what + " must be a whole number from " + std::to_string(low) + to + ", not " +
                     halvorn::inputs::quoted(given));
  }
  return value;
}

std::uint64_t whole_option(const Args& args, const std::string& key, std::uint64_t low,
                           std::uint64_t high) {
  // An option that is neither given nor has a default reads as empty text and is refused as a
  // number. Callers with such an option test `args.values` first, as odds does for --runs.
  return whole_number(args.text(key), "--" + key, low, high);
}

bool truth_option(const Args& args, const std::string& key) {
  const std::string value = args.text(key);
  // The match is exact and case matters: "Yes" is refused, and so is the empty text of an option
  // without a default.
  if (value == "yes" || value == "on" || value == "true" || value == "1") return true;
  if (value == "no" || value == "off" || value == "false" || value == "0") return false;
  throw UsageError("--" + key + " must be yes or no, not " + halvorn::inputs::quoted(value));
}

std::string name_option(const Args& args, const std::string& key, const char* kind) {
  const std::string value = args.text(key);
  // Only a typed empty name is refused. An option left out gives its default, which may be empty
  // and then means that no file is asked for.
  if (args.values.count(key) && value.empty()) throw UsageError("--" + key + " needs " + kind);
  const std::string named = "--" + key + " " + halvorn::inputs::quoted(value);
  // A line break would split the lines that name the file in two.
  if (value.find_first_of("\r\n") != std::string::npos) {
    throw UsageError("--" + key + " holds a line break; give " + kind + " without one");
  }
  // Found out only when the file is made, at the end of the run, a name too long would cost the
  // whole run.
  constexpr std::size_t kMostPart = 255, kMostPath = 4095;
  std::size_t part = 0;
  for (const char c : value) {
    // Both slashes end a part on every platform, and the count is in bytes: "ab/cde" counts 1, 2,
    // 0, 1, 2, 3.
    part = c == '/' || c == '\\' ? 0 : part + 1;
    if (part > kMostPart) {
      throw UsageError(named + " is too long: a part of a name may have at most " +
                       std::to_string(kMostPart) + " bytes");
    }
  }
  if (value.size() > kMostPath) {
    throw UsageError(named + " is too long: a name may have at most " + std::to_string(kMostPath) +
                     " bytes");
  }
  return value;
}

void expect_positional(const Args& args, std::size_t count, const char* names) {
  if (args.positional.size() != count) {
    throw UsageError(std::string("expected ") + names + ", got " +
                     std::to_string(args.positional.size()) + " value(s)");
  }
}

void check_output_file(const std::filesystem::path& file, const std::string& what) {
  namespace fs = std::filesystem;
  const std::string named = what + " " + halvorn::inputs::shortened(file.string());
  if (file.empty()) throw UsageError(what + " needs a file name");
  std::error_code error;
  if (fs::is_directory(file, error)) throw UsageError(named + " is a folder, not a file");
  // Made absolute first, so that a bare "x.svg" is judged by the current folder and not by an
  // empty parent.
  fs::path folder = fs::absolute(file, error).parent_path();
  // Climbs to the nearest folder that exists: for /data/a/b/x.svg with only /data present, it goes
  // from /data/a/b to /data/a to /data. `symlink_status` does not follow links, so a link to
  // nowhere stops the climb and is refused below as no folder. The last test ends the loop at the
  // root, which is its own parent.
  while (!folder.empty() && !fs::exists(fs::symlink_status(folder, error)) &&
         folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  if (!fs::is_directory(folder, error)) {
    throw UsageError(named + " cannot be written: " + halvorn::inputs::shortened(folder.string()) +
                     " is not a folder");
  }
  if (!halvorn::platform::may_write_in(folder)) {
    throw UsageError(named + " cannot be written: the folder " +
                     halvorn::inputs::shortened(folder.string()) + " does not allow it");
  }
}

std::filesystem::path library_file(const char* name) { return program_dir() / name; }

// A file that cannot be opened gives the same empty string as an empty file. Binary mode keeps
// line ends as they are on disk.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rotamor_sim::cli
