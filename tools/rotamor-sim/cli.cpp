#include "tools/rotamor-sim/cli.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace rotamor_sim::cli {

std::string Args::text(const std::string& key, const std::string& fallback) const {
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

Args parse(int argc, char** argv, const std::set<std::string>& value_options,
           const std::set<std::string>& flag_options) {
  Args args;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) {
      args.positional.push_back(word);
      continue;
    }
    const std::string key = word.substr(2);
    if (flag_options.count(key)) {
      args.flags.insert(key);
    } else if (value_options.count(key)) {
      if (i + 1 >= argc) throw UsageError("option " + word + " needs a value");
      args.values[key] = argv[++i];
    } else {
      throw UsageError("unknown option " + word + " for " + argv[1]);
    }
  }
  return args;
}

double number(const std::string& text, const std::string& what) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw UsageError(what + " must be a number, not \"" + text + "\"");
  }
  return value;
}

double number_option(const Args& args, const std::string& key, double fallback) {
  const auto it = args.values.find(key);
  return it == args.values.end() ? fallback : number(it->second, "--" + key);
}

bool truth_option(const Args& args, const std::string& key, bool fallback) {
  const std::string value = args.text(key, fallback ? "yes" : "no");
  if (value == "yes" || value == "on" || value == "true" || value == "1") return true;
  if (value == "no" || value == "off" || value == "false" || value == "0") return false;
  throw UsageError("--" + key + " must be yes or no, not \"" + value + "\"");
}

std::vector<double> number_list(const std::string& text, const std::string& what) {
  std::vector<double> out;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) out.push_back(number(item, what));
  if (out.empty()) throw UsageError(what + " must list at least one number");
  return out;
}

void expect_positional(const Args& args, std::size_t count, const char* names) {
  if (args.positional.size() != count) {
    throw UsageError(std::string("expected ") + names + ", got " +
                     std::to_string(args.positional.size()) + " value(s)");
  }
}

std::string shortest(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string money(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::filesystem::path library_file(const char* name) { return program_dir() / name; }

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace rotamor_sim::cli
