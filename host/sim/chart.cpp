#include "host/sim/chart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "host/sim/new_file.h"

namespace rotamor_sim {
namespace {

constexpr double kWidth = 800, kHeight = 450;
constexpr double kLeft = 70, kRight = 170, kTop = 50, kBottom = 50;  // margins

std::string num(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string whole(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct Scale {
  double x0, x1, y0, y1;
  double x(double v) const { return kLeft + (v - x0) / (x1 - x0) * (kWidth - kLeft - kRight); }
  double y(double v) const {
    return kHeight - kBottom - (v - y0) / (y1 - y0) * (kHeight - kTop - kBottom);
  }
};

std::string hline(const Scale& s, double value, const char* colour, const char* dash,
                  const std::string& label) {
  const std::string y = num(s.y(value));
  return "<line x1=\"" + num(kLeft) + "\" y1=\"" + y + "\" x2=\"" + num(kWidth - kRight) +
         "\" y2=\"" + y + "\" stroke=\"" + colour + "\" stroke-dasharray=\"" + dash + "\"/>\n" +
         "<text x=\"" + num(kWidth - kRight + 6) + "\" y=\"" + num(s.y(value) + 4) + "\" fill=\"" +
         colour + "\">" + escape(label) + " " + num(value) + "</text>\n";
}

// 16 hex digits, different on every call within a process and, with a random start, between
// processes.
std::string unique_suffix() {
  static std::atomic<std::uint64_t> counter{std::random_device{}() * 0x100000000ull};
  std::uint64_t n = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;  // spreads consecutive counts
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

}  // namespace

std::string render_chart(const ChartData& d) {
  const std::size_t points = std::min(d.xs.size(), d.balances.size());
  Scale s{0, 1, d.starting_balance, d.starting_balance};
  for (std::size_t i = 0; i < points; ++i) {
    s.x0 = i == 0 ? d.xs[i] : std::min(s.x0, d.xs[i]);
    s.x1 = i == 0 ? d.xs[i] : std::max(s.x1, d.xs[i]);
    s.y0 = std::min(s.y0, d.balances[i]);
    s.y1 = std::max(s.y1, d.balances[i]);
  }
  for (const auto& line : {d.goal_line, d.loss_line}) {
    if (line) {
      s.y0 = std::min(s.y0, *line);
      s.y1 = std::max(s.y1, *line);
    }
  }
  if (s.x1 - s.x0 < 1) s.x1 = s.x0 + 1;
  const double pad = std::max(1.0, (s.y1 - s.y0) * 0.05);
  s.y0 -= pad;
  s.y1 += pad;

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
         num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + num(kLeft) + "\" y=\"28\" font-size=\"16\">" + escape(d.title) +
         (d.final ? " (run over)" : "") + "</text>\n";
  svg += "<text x=\"" + num(kWidth - kRight) + "\" y=\"28\" text-anchor=\"end\" id=\"stake\">" +
         (d.stake != 0 ? "stake " + num(d.stake) : std::string("no stake")) + "</text>\n";
  // Axes with the extremes labelled.
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(kHeight - kBottom) + "\" x2=\"" +
         num(kWidth - kRight) + "\" y2=\"" + num(kHeight - kBottom) + "\" stroke=\"black\"/>\n";
  svg += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(kLeft) +
         "\" y2=\"" + num(kHeight - kBottom) + "\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + num(kLeft) + "\" y=\"" + num(kHeight - kBottom + 18) +
         "\" text-anchor=\"middle\">" + whole(s.x0) + "</text>\n";
  svg += "<text x=\"" + num(kWidth - kRight) + "\" y=\"" + num(kHeight - kBottom + 18) +
         "\" text-anchor=\"middle\">" + whole(s.x1) + "</text>\n";
  for (const double v : {s.y0, s.y1}) {
    svg += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(s.y(v) + 4) + "\" text-anchor=\"end\">" +
           num(v) + "</text>\n";
  }
  svg += "<text x=\"" + num((kLeft + kWidth - kRight) / 2) + "\" y=\"" + num(kHeight - 12) +
         "\" text-anchor=\"middle\">spin</text>\n";

  svg += hline(s, d.starting_balance, "grey", "4 4", "start");
  if (d.goal_line) svg += hline(s, *d.goal_line, "green", "8 4", "goal");
  if (d.loss_line) svg += hline(s, *d.loss_line, "red", "8 4", "loss");

  std::string path;
  for (std::size_t i = 0; i < points; ++i) {
    path += (i == 0 ? "" : " ") + num(s.x(d.xs[i])) + "," + num(s.y(d.balances[i]));
  }
  svg += "<polyline id=\"balance\" fill=\"none\" stroke=\"navy\" stroke-width=\"2\" points=\"" +
         path + "\"/>\n";
  if (points > 0) {
    const double last = d.balances[points - 1];
    svg += "<circle cx=\"" + num(s.x(d.xs[points - 1])) + "\" cy=\"" + num(s.y(last)) +
           "\" r=\"4\" fill=\"navy\"/>\n";
    svg += "<text x=\"" + num(kWidth - kRight + 6) + "\" y=\"" + num(kTop - 20) +
           "\" fill=\"navy\">balance " + num(last) + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

void write_chart(const std::filesystem::path& file, const ChartData& data) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  const std::string svg = render_chart(data);
  // A fresh name for each temporary, created exclusively: a file or link planted under a name
  // beside the chart never receives it, and two writers never share a temporary.
  std::filesystem::path temporary;
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) {
      throw std::runtime_error("chart: no free temporary name beside " + file.string());
    }
    temporary = file;
    temporary += "." + unique_suffix() + ".tmp";
    try {
      if (write_new_file(temporary, svg)) break;
    } catch (const std::system_error& e) {
      throw std::runtime_error(std::string("chart: ") + e.what());
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("chart: cannot replace " + file.string() + ": " + error.message());
  }
}

}  // namespace rotamor_sim
