// A small SVG chart builder, the one every SVG chart of the project is drawn with: the stand-in
// host's live chart (host/sim/chart.cpp) and the command line's charts (analysis/charts/). It
// lives beside the stand-in, the lowest folder the layout lets both reach. Two linear
// axes with "nice" ticks, bars, lines, points, bands, labelled rules, a legend, a title with a
// subtitle and notes, and a <desc> for the values behind the picture.
//
// A chart is a value: the caller adds what to draw, in data units, and `render` lays it out.
// The axes cover every element and rule, widened to the outer ticks. Every text is escaped.
// `write_svg_file` writes a chart so that a viewer never reads half of one and a name planted
// beside it never receives it.
//
// Thread safety: none needed; a chart is a plain value and the functions keep no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvorn::svg {

// Ticks at whole multiples of a step of 1, 2 or 5 times a power of ten, from the last tick at
// or below `low` to the first at or above `high`: 5 to 12 of them. A range of one value is
// widened around it first. `decimals` is the number of decimals that shows every tick exactly.
// Throws std::invalid_argument for a value that is not finite.
struct Ticks {
  std::vector<double> values;
  double step = 1;
  int decimals = 0;
};
Ticks nice_ticks(double low, double high);

// `value` with `decimals` decimals (more than 12: six significant digits), "-0" never.
std::string format_number(double value, int decimals);

// `text` with &, <, > and " replaced by their entities (attributes are always in double quotes),
// and control characters other than tab and line feed (which XML 1.0 forbids) dropped.
std::string escape(const std::string& text);

struct Axis {
  std::string title;
  bool from_zero = false;  // the range always holds 0 (bars grow from it)
  std::string unit;        // appended to each tick label, e.g. " %"
  bool whole = false;      // ticks at whole numbers only (counts, spins)
  bool to_data = false;    // the axis ends where the data ends, not at the outer ticks
};

struct Bar {
  double from = 0, to = 0;  // along x
  double height = 0;        // along y, from 0
  std::string tooltip;
};

enum class Dash { kSolid, kDashed, kDotted };

class Chart {
 public:
  Chart(std::string title, std::string subtitle);

  Axis x_axis, y_axis;
  double width = 820, height = 480;
  // Put before every id the chart writes, so that panels stacked in one document keep their
  // ids apart ("lost-" gives "lost-title", "lost-x-ticks", ...).
  std::string id_prefix;

  // A line under the subtitle, e.g. why a run stopped.
  void note(std::string text, std::string colour = "#333");
  void description(std::string text);  // the <desc>, e.g. a table of the values

  // Each element may have a legend entry (an empty `legend`: none) and an id for the group
  // that holds it, so that a test or a style sheet finds it.
  void bars(std::vector<Bar> bars, std::string colour, std::string legend, std::string id = "");
  void line(std::vector<double> xs, std::vector<double> ys, std::string colour, std::string legend,
            std::string id = "", double stroke_width = 2, Dash dash = Dash::kSolid);
  void points(std::vector<double> xs, std::vector<double> ys, std::string colour,
              std::string legend, std::string id = "", double radius = 3.5);
  // The area between `lows` and `highs` over `xs`.
  void band(std::vector<double> xs, std::vector<double> lows, std::vector<double> highs,
            std::string colour, double opacity, std::string legend, std::string id = "");
  // A horizontal rule at y = `value` or a vertical one at x = `value`, with its label.
  void y_rule(double value, std::string colour, std::string label, std::string id = "");
  void x_rule(double value, std::string colour, std::string label, std::string id = "");

  // The complete SVG document. Series are drawn pairwise up to the shorter of their vectors.
  std::string render() const;
  // What `render` draws inside the document: heading, legend, plot, without <title> or <desc>.
  std::string body() const;

 private:
  struct Element {
    enum Kind { kBars, kLine, kPoints, kBand } kind;
    std::vector<double> xs, ys, ys2;
    std::vector<Bar> bar_list;
    std::string colour, legend, id;
    double size = 2, opacity = 1;
    Dash dash = Dash::kSolid;
  };
  struct Rule {
    bool vertical;
    double value;
    std::string colour, label, id;
  };
  struct Note {
    std::string text, colour;
  };

  // The steps of `render`, in order. The extent: the ticks of both axes and the data range they
  // span, covering every element and rule.
  struct Extent {
    Ticks x, y;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
  };
  Extent extent() const;
  // The title, subtitle and notes, and the height they take.
  struct Heading {
    std::string svg;
    double bottom = 0;
  };
  Heading heading() const;
  // The legend's row under the heading, and where the plot starts under it.
  struct Legend {
    std::string svg;
    double plot_top = 0;
  };
  Legend legend(double heading_bottom) const;
  // The plot's frame in pixels and the data range it shows.
  struct Frame {
    double left, right, top, bottom;
    double x0, x1, y0, y1;
    double x(double v) const { return left + (v - x0) / (x1 - x0) * (right - left); }
    double y(double v) const { return bottom - (v - y0) / (y1 - y0) * (bottom - top); }
  };
  std::string grid(const Frame& f, const Extent& extent) const;  // grid, tick labels, titles
  std::string marks(const Frame& f) const;                       // the elements, in order
  std::string rules(const Frame& f) const;                       // rules and their labels
  std::string id_of(const std::string& id) const;  // ` id="PREFIXid"`, or nothing for no id
  std::string axes(const Frame& f) const;          // the two axis lines

  std::string title_, subtitle_, description_;
  std::vector<Note> notes_;
  std::vector<Element> elements_;
  std::vector<Rule> rules_;
};

// One document of `panels` one under the other, each with its own axes and scales, as wide as
// the widest; `title` and `description` are the document's <title> and <desc>.
std::string stack(const std::string& title, const std::string& description,
                  const std::vector<const Chart*>& panels);

// Writes `svg` to a temporary beside `file` with a fresh name, created exclusively (a link or
// file planted under any name never receives it), and renames it over `file`; the folder is
// created when missing. On any failure the temporary is removed and std::runtime_error names
// the file.
void write_svg_file(const std::filesystem::path& file, const std::string& svg);

}  // namespace halvorn::svg
