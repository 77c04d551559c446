/*
 * Sorts the text of one file into one of five formats by its first line with content, then adds
 * what the lines hold to the caller's Records. read_records cuts the text into numbered lines,
 * picks the format and hands them to one method of Reader. That method checks a line, or a pair of
 * lines, in full before it adds anything, so a rejected one leaves only an entry in the bad list.
 * Money becomes whole cents on the way in, which lets add_rounds size each round by exact
 * division. Several files may go into the same Records, since everything is added and nothing
 * reset.
 */
#include "analysis/check/records.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>

namespace halvorn::check {

namespace {

using nlohmann::json;

// Compared as a whole with the trimmed first line. runs_csv takes the outcome from column 2 and
// the final balance from column 5, counted from 0, so a new order here must be followed there.
constexpr std::string_view kCsvHeader =
    "index,seed,outcome,spins,total_staked,final_balance,largest_stake,lowest_balance";
constexpr std::size_t kCsvFields = 8;
// Matched exactly, capitals and the space included. "error" is not in the list because only
// runs_csv accepts it.
constexpr const char* kOutcomes[] = {"Won", "Lost", "Table Limit", "Tied"};

// The text is a view into the file's content and holds no copy, so it is valid only while that
// string lives.
struct Line {
  std::size_t number;
  std::string_view text;
};

// The lines of `text` that hold something other than blanks, numbered from 1, CR LF ends read
// as LF.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t number = 0;
  while (!text.empty()) {
    // Blank lines are counted although they are dropped below, so that the numbers in messages
    // agree with the file itself.
    ++number;
    const std::size_t end = text.find('\n');
    // Without a newline at the end, `end` is npos and substr takes all that is left; the next
    // statement then empties `text`, which ends the loop.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.push_back({number, line});
  }
  return lines;
}

std::string_view trimmed(std::string_view s) {
  const std::size_t a = s.find_first_not_of(" \t");
  // Text of blanks only must return here: substr would throw if given npos as its start.
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A piece of the input for a message: quoted, at most 40 characters.
std::string shown(std::string_view s) {
  return "\"" + std::string(s.substr(0, 40)) + (s.size() > 40 ? "...\"" : "\"");
}

// The line must be one JSON value from end to end, so text left over after the value is an error
// too. `why` may be null when only success matters, as in parses_as_array.
std::optional<json> parse_line(std::string_view line, std::string* why) {
  try {
    return json::parse(line.begin(), line.end());
  } catch (const json::exception& e) {
    if (why) *why = std::string("not a whole JSON value (") + e.what() + ")";
    return std::nullopt;
  }
}

// An amount of money in a record: a finite number, to the cent.
std::optional<Cents> amount(const json& value, std::string* why, const char* name) {
  // The type is tested first because get<double> throws on a string or a list.
  if (!value.is_number() || !std::isfinite(value.get<double>())) {
    *why = std::string(name) + " is not a number";
    return std::nullopt;
  }
  const double x = value.get<double>();
  // Comes before the rounding: up to 1e12 there are at most 1e14 cents, which fit easily in 64
  // bits, while llround has no defined result for a value out of its range.
  if (std::fabs(x) > 1e12) {
    *why = std::string(name) + " is too large";
    return std::nullopt;
  }
  // Rounded, not cut off: 0.29 * 100 is slightly below 29 in a double, and a plain cast would lose
  // a cent.
  return static_cast<Cents>(std::llround(x * 100));
}

// An amount as the study's CSV writes it: an optional minus, digits, and at most two decimals;
// read exactly, to the cent.
std::optional<Cents> amount_text(std::string_view text, std::string* why, const char* name) {
  text = trimmed(text);
  std::string_view rest = text;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (negative) rest.remove_prefix(1);
  const std::size_t point = rest.find('.');
  const std::string_view whole = rest.substr(0, point);
  const std::string_view part = point == std::string_view::npos ? "" : rest.substr(point + 1);
  const auto digits = [](std::string_view d) {
    return d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Twelve digits before the point keep the cents below 1e14, so the sums that follow cannot
  // overflow. A point needs digits on both sides: "5." and ".5" are refused, as are a plus sign
  // and an exponent.
  if (whole.empty() || whole.size() > 12 || !digits(whole) || part.size() > 2 || !digits(part) ||
      (point != std::string_view::npos && part.empty())) {
    *why = std::string(name) + " " + shown(text) + " is not an amount";
    return std::nullopt;
  }
  Cents cents = 0;
  for (const char c : whole) cents = cents * 10 + (c - '0');
  cents *= 100;
  // A single decimal stands for tenths: "12.5" gives 1200 + 5 * 10 = 1250 cents. "-0.05" gives 5,
  // negated at the end; the sign is kept apart because a whole part of 0 could not carry it.
  if (!part.empty()) cents += (part[0] - '0') * 10 + (part.size() > 1 ? part[1] - '0' : 0);
  return negative ? -cents : cents;
}

bool known_outcome(const std::string& text) {
  for (const char* o : kOutcomes) {
    if (text == o) return true;
  }
  return false;
}

// Holds references to the file name and to the Records it fills, so both must outlive it.
struct Reader {
  const std::string& file;
  Records& into;
  std::vector<int> numbers_ = {};  // the numbers of the line being read

  void bad(std::size_t line, std::string why) { into.bad.push_back({file, line, std::move(why)}); }

  // Pocket numbers separated by blanks, commas or line breaks; a JSON list's brackets around
  // them are blanks too. A line with anything else is bad, and none of its numbers count.
  void spins(std::string_view text, const std::vector<Line>& lines) {
    const std::size_t open = text.find_first_not_of(" \t\r\n");
    const std::size_t close = text.find_last_not_of(" \t\r\n");
    // Brackets count only as the first and last characters of the whole text, so a list may run
    // over many lines. In "[[1]]" the inner brackets fall into a token, which is refused.
    const bool listed = text[open] == '[' && text[close] == ']';
    for (const Line& line : lines) {
      numbers_.clear();
      std::string why;
      std::string_view rest = line.text;
      // Turns a position in the line into one in the whole text, where `open` and `close` are
      // measured. This needs the lines to be views into this same `text`; copies would make the
      // subtraction meaningless.
      const std::size_t offset = static_cast<std::size_t>(line.text.data() - text.data());
      for (std::size_t i = 0; i < rest.size() && why.empty();) {
        const char c = rest[i];
        const std::size_t at = offset + i;
        if (c == ' ' || c == '\t' || c == ',' || (listed && (at == open || at == close))) {
          ++i;
          continue;
        }
        std::size_t j = i;
        // The token also ends at the closing bracket, so that "36]" is read as 36.
        while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != ',' &&
               !(listed && offset + j == close)) {
          ++j;
        }
        const std::string_view token = rest.substr(i, j - i);
        int number = -1;
        const auto [end, error] =
            std::from_chars(token.data(), token.data() + token.size(), number);
        // from_chars stops at the first character it cannot use, so without the comparison of
        // `end` "17.5" would pass as 17. A number too large for an int comes back as an error.
        if (error != std::errc() || end != token.data() + token.size() || number < 0 ||
            number >= kPockets) {
          why = shown(token) + " is not a pocket number (a whole number from 0 to 36)";
        } else {
          numbers_.push_back(number);
        }
        i = j;
      }
      if (!why.empty()) {
        bad(line.number, why);
        continue;
      }
      // Counted only once the whole line has passed: "5 12 40" adds nothing and leaves one bad
      // line, for the 40.
      for (const int number : numbers_) ++into.pockets[static_cast<std::size_t>(number)];
      into.spins += numbers_.size();
    }
  }

  void trace(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      std::string why;
      const std::optional<json> value = parse_line(line.text, &why);
      if (!value) {
        bad(line.number, why);
        continue;
      }
      if (!value->is_object() || !value->contains("op") || !(*value)["op"].is_string()) {
        bad(line.number, "not a call of the trace (an object with \"op\")");
        continue;
      }
      // Other calls are passed over without being reported, as a trace may hold more than spins.
      if ((*value)["op"] != "spin") continue;
      const json& args = value->value("args", json());
      // A call without "args" yields a null here and fails the first test. The order matters,
      // since size and type must be known before the element is read; 5.0 is refused because it is
      // not stored as an integer.
      if (!args.is_array() || args.size() != 1 || !args[0].is_number_integer() ||
          args[0].get<long long>() < 0 || args[0].get<long long>() >= kPockets) {
        bad(line.number, "a spin whose result is not a pocket number (0 to 36)");
        continue;
      }
      ++into.pockets[args[0].get<std::size_t>()];
      ++into.spins;
    }
  }

  void run_records(const std::vector<Line>& lines) {
    for (const Line& line : lines) {
      std::string why;
      const std::optional<json> value = parse_line(line.text, &why);
      if (!value) {
        bad(line.number, why);
        continue;
      }
      if (!value->is_object()) {
        bad(line.number, "not a run record (a JSON object)");
        continue;
      }
      RunRecord r;
      const char* missing = nullptr;
      for (const char* key : {"balance", "initial_balance", "goal", "base_unit", "result"}) {
        if (!value->contains(key)) {
          missing = key;
          break;
        }
      }
      if (missing) {
        bad(line.number, std::string("the record has no \"") + missing + "\"");
        continue;
      }
      // From here on `why` is also the flag of failure: once it is set the later checks are passed
      // over, so the first reason is the one reported and no empty optional is read.
      const auto final_balance = amount((*value)["balance"], &why, "the balance");
      const auto start = why.empty()
                             ? amount((*value)["initial_balance"], &why, "the starting balance")
                             : std::nullopt;
      const auto goal = why.empty() ? amount((*value)["goal"], &why, "the goal") : std::nullopt;
      const json& unit = (*value)["base_unit"];
      if (why.empty() && (!unit.is_number() || !std::isfinite(unit.get<double>()))) {
        why = "the base unit is not a number";
      }
      const json& result = (*value)["result"];
      if (why.empty() && (!result.is_string() || !known_outcome(result.get<std::string>()))) {
        why = "the result is not Won, Lost, Table Limit or Tied";
      }
      if (why.empty() && *final_balance < 0) why = "a balance below 0";
      if (!why.empty()) {
        bad(line.number, why);
        continue;
      }
      r.final_balance = *final_balance;
      r.initial_balance = start;
      r.goal = goal;
      r.base_unit = unit.get<double>();
      r.outcome = result.get<std::string>();
      into.runs.push_back(std::move(r));
    }
  }

  void runs_csv(const std::vector<Line>& lines) {
    // The header is always element 0, even with blank lines above it, because lines_of has dropped
    // those.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const Line& line = lines[i];
      std::vector<std::string_view> fields;
      std::string_view rest = line.text;
      for (;;) {
        const std::size_t comma = rest.find(',');
        // Every comma splits, with no regard to quotes, and empty fields count, so the number of
        // columns is the number of commas plus one.
        fields.push_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
      if (fields.size() != kCsvFields) {
        bad(line.number,
            std::to_string(fields.size()) + " columns, not " + std::to_string(kCsvFields));
        continue;
      }
      std::string why;
      const std::string outcome(trimmed(fields[2]));
      if (outcome != "error" && !known_outcome(outcome)) {
        why = "the outcome " + shown(outcome) + " is not Won, Lost, Table Limit, Tied or error";
      }
      // A run with the outcome "error" needs a readable final balance too, or its line is bad.
      const auto final_balance =
          why.empty() ? amount_text(fields[5], &why, "the final balance") : std::nullopt;
      if (why.empty() && *final_balance < 0) why = "a balance below 0";
      if (!why.empty()) {
        bad(line.number, why);
        continue;
      }
      RunRecord r;
      r.outcome = outcome;
      r.final_balance = *final_balance;
      into.runs.push_back(std::move(r));
    }
  }

  // Each run's two lines: its spins (0, 1, 2, ...), then its balances.
  void series(const std::vector<Line>& lines) {
    // Pairs are formed after the blank lines are gone, so a blank line between spins and balances
    // does no harm, but a missing line shifts every pair after it.
    for (std::size_t i = 0; i < lines.size(); i += 2) {
      if (i + 1 == lines.size()) {
        bad(lines[i].number, "a line of spins without its line of balances");
        break;
      }
      std::string why;
      const std::optional<json> axis = parse_line(lines[i].text, &why);
      // The line to blame: that of the spins while they cannot be parsed, that of the balances for
      // everything found later.
      std::size_t at = lines[i].number;
      std::optional<json> balances;
      if (axis) {
        at = lines[i + 1].number;
        balances = parse_line(lines[i + 1].text, &why);
      }
      std::vector<Cents> points;
      if (axis && balances) {
        if (!axis->is_array() || !balances->is_array()) {
          why = "not a JSON list of numbers";
        } else if (axis->size() != balances->size()) {
          why = "its " + std::to_string(balances->size()) + " balances do not match the " +
                std::to_string(axis->size()) + " spins of the line before";
        }
        // One bad balance rejects the whole run. Rounds are differences between neighbours, so
        // leaving out a single point would join two steps into one that was never played.
        for (std::size_t k = 0; why.empty() && k < balances->size(); ++k) {
          const auto point = amount((*balances)[k], &why, "a balance");
          if (point && *point < 0) why = "a balance below 0";
          if (why.empty()) points.push_back(*point);
        }
      }
      if (!why.empty()) {
        bad(at, why);
        continue;
      }
      add_rounds(points, into.rounds);
      ++into.series;
    }
  }
};

bool parses_as_array(std::string_view line) {
  const std::optional<json> value = parse_line(line, nullptr);
  return value && value->is_array();
}

}  // namespace

const char* format_name(Format format) {
  switch (format) {
    case Format::kSpins: return "spin history";
    case Format::kTrace: return "trace";
    case Format::kRunRecords: return "run records";
    case Format::kRunsCsv: return "runs CSV";
    case Format::kSeries: return "balance series";
  }
  return "?";
}

void add_rounds(const std::vector<Cents>& balances, Rounds& into) {
  // Until a step says otherwise, 18 numbers are assumed. A step that fits nothing leaves this as
  // it was.
  int last = 3;
  for (std::size_t i = 1; i < balances.size(); ++i) {
    const Cents step = balances[i] - balances[i - 1];
    if (step == 0) {  // 36 numbers won: 36x back for 36x down
      ++into.played[6];
      ++into.hits[6];
      last = 6;
      continue;
    }
    // The smallest step for k groups, at one cent a group. A won round on all six groups would
    // give 0, and the test of `per` keeps that from becoming a division by zero.
    const auto fits = [&](int k) {
      const Cents per = step < 0 ? 6 * k : 6 * (6 - k);
      return per > 0 && (step < 0 ? -step : step) % per == 0;
    };
    int k = 0;
    // With `last` at 3, a step of +12 does not divide by 18, but k = 4 gives 6 * (6 - 4) = 12: a
    // won round of 24 numbers. A step of -36 fits k = 3 at once, yet counts as 36 numbers if
    // `last` is 6. For losses k = 1 must come late, as its 6 divides every step that a larger k
    // fits.
    for (const int candidate : {last, 3, 4, 5, 6, 2, 1}) {
      if (fits(candidate)) {
        k = candidate;
        break;
      }
    }
    if (k == 0) {
      ++into.unsized;
      continue;
    }
    ++into.played[static_cast<std::size_t>(k)];
    if (step > 0) ++into.hits[static_cast<std::size_t>(k)];
    last = k;
  }
}

void read_records(const std::string& file, const std::string& text, Records& into) {
  Reader reader{file, into};
  if (text.size() > kMaxFileBytes) {
    reader.bad(1, "the file is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    return;
  }
  const std::vector<Line> lines = lines_of(text);
  if (lines.empty()) {
    reader.bad(1, "the file is empty");
    return;
  }
  const std::string_view first = trimmed(lines.front().text);
  FileSummary summary{file, Format::kSpins, lines.size()};
  // Refused as a whole, since otherwise the file would fall through to the spin reader and give a
  // bad line for nearly every row.
  if (first.rfind("index,", 0) == 0 && first != kCsvHeader) {
    reader.bad(lines.front().number,
               "a runs CSV must begin with the header " + std::string(kCsvHeader));
    return;
  }
  if (first == kCsvHeader) {
    summary.format = Format::kRunsCsv;
    reader.runs_csv(lines);
  } else if (first.front() == '{') {
    const std::optional<json> value = parse_line(first, nullptr);
    // A first line that opens with a brace but does not parse goes to the run records, whose
    // reader then reports it.
    summary.format =
        value && value->is_object() && value->contains("op") ? Format::kTrace : Format::kRunRecords;
    if (summary.format == Format::kTrace) {
      reader.trace(lines);
    } else {
      reader.run_records(lines);
    }
  } else if (first.front() == '[' && lines.size() > 1 && parses_as_array(first)) {
    // A list on a single line is a spin history, and so is one whose first line is not complete by
    // itself, such as a lone "[".
    summary.format = Format::kSeries;
    reader.series(lines);
  } else {
    reader.spins(text, lines);
  }
  // Reached only when a reader has run; a file that is too large, empty or has a wrong header
  // leaves just its bad line.
  into.files.push_back(summary);
}

}  // namespace halvorn::check
