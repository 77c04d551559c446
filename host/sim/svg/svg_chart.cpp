/*
 * Turns data series, bars, bands and rules held in data units into SVG text, and replaces a chart
 * file on disk in one step. The adding methods just store what they are given; layout starts in
 * `body`, which fixes the axes from all stored data, stacks heading and legend from the top, and
 * gives the height left over to the plot. That yields a `Frame`, through which the drawing steps
 * convert data values to pixels. SVG paints in document order, so the order in which `body`
 * appends its pieces decides what covers what. `render` and `stack` wrap the same body in a
 * document. The calls share no state but an atomic counter for temporary file names.
 */
#include "host/sim/svg/svg_chart.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "host/sim/new_file.h"

namespace halvorn::svg {
namespace {

// Pixels. There is no constant for the top margin, because the plot's top depends on how many
// heading lines and legend entries the chart has.
constexpr double kLeft = 84, kRight = 36, kBottom = 58;  // margins around the plot
// No font metrics are at hand here, so text widths are estimated from this: it spaces the legend
// entries and decides on which side of its line, and in which row, a vertical rule's label goes.
constexpr double kCharWidth = 6.6;                       // of a 12 px sans-serif letter, about
// A series of exactly 400 points still gets separate circles.
constexpr std::size_t kMostCircles = 400;  // more points are drawn as one path of dots

// Coordinates to a tenth of a pixel keep the files small.
std::string px(double v) { return format_number(v, 1); }

// Brings its own leading space, so calls can be chained straight after a tag name or another
// attribute. The value is escaped but `name` is written as it stands, so pass a literal.
std::string attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + escape(value) + "\"";
}

// A solid line needs no attribute, so it leaves the switch and gets the empty string.
const char* dash_array(Dash dash) {
  switch (dash) {
    case Dash::kDashed: return " stroke-dasharray=\"8 4\"";
    case Dash::kDotted: return " stroke-dasharray=\"2 3\"";
    case Dash::kSolid: break;
  }
  return "";
}

// Starts inverted (low at +infinity, high at -infinity), so the first finite value sets both ends
// and `empty` holds until then.
struct Range {
  double low = std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  void add(double v) {
    // `nice_ticks` throws for an end that is not finite, so one NaN or infinity among the data
    // must not reach the range.
    if (!std::isfinite(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  bool empty() const { return low > high; }
};

// The ticks of an axis; on a whole-number axis never a step below 1, and then at least five
// ticks from the lowest.
Ticks axis_ticks(const Axis& axis, const Range& range) {
  Ticks ticks = nice_ticks(range.low, range.high);
  if (!axis.whole || ticks.step >= 1) return ticks;
  // Step 1 gave fewer than five ticks, so the range is short and this loop stays short too. For 0
  // to 3 `nice_ticks` picks step 0.5; here the ticks become 0, 1, 2, 3, 4.
  ticks = {{}, 1, 0};
  const double first = std::floor(range.low);
  for (double v = first; v <= std::max(std::ceil(range.high), first + 4); ++v) {
    ticks.values.push_back(v);
  }
  return ticks;
}

// 16 hex digits, different on every call within a process and, with a random start, between
// processes.
std::string unique_suffix() {
  // The random 32 bits fill the upper half and the count runs in the lower half. Initialisation of
  // a static local and `fetch_add` are both safe across threads, so two concurrent callers get
  // different counts.
  static std::atomic<std::uint64_t> counter{std::random_device{}() * 0x100000000ull};
  // Multiplying by an odd number modulo 2^64 maps different counts to different results, so the
  // spreading creates no duplicates.
  const std::uint64_t n = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;  // spreads the counts
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(n));
  return text;
}

}  // namespace

// Tries steps from coarse to fine and takes the first that gives five ticks. For 3 to 47 the steps
// start at 500; 50 gives two ticks and 20 gives four (0 to 60), so 10 wins with 0, 10, ..., 50.
Ticks nice_ticks(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    throw std::invalid_argument("chart: an axis range must be finite");
  }
  if (low > high) std::swap(low, high);
  // A range too narrow to tell its ends apart is one value: widen it around that value.
  if (high - low <= 1e-12 * std::max(std::fabs(low), std::fabs(high))) {
    // Ten per cent to each side, so 50 becomes 45 to 55. Zero has no size to take a share of and
    // becomes -1 to 1. Without the widening the span could be 0, whose logarithm is not finite.
    const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
    low -= pad;
    high += pad;
  }
  const double span = high - low;
  // Steps from 10 times the span's power of ten down, 5-2-1 in each decade, until at least
  // five ticks cover the range; a decade below the span always has enough.
  int exponent = static_cast<int>(std::floor(std::log10(span))) + 1;
  static constexpr int kDigits[] = {5, 2, 1};
  for (;; --exponent) {
    for (const int digit : kDigits) {
      // The step as digit / 10^-e for negative e, so that the ticks are the nearest doubles to
      // their decimal values.
      const double scale = std::pow(10.0, std::abs(exponent));
      const double step = exponent >= 0 ? digit * scale : digit / scale;
      // The 1e-9 absorbs rounding in the division: 0.3 / 0.1 comes out just below 3, and a bare
      // floor would add a needless tick at 0.2. The `ceil` below needs the same allowance in the
      // other direction.
      const double first = std::floor(low / step + 1e-9);
      const double last = std::ceil(high / step - 1e-9);
      if (last - first + 1 < 5) continue;
      Ticks ticks;
      ticks.step = step;
      ticks.decimals = exponent >= 0 ? 0 : -exponent;
      for (double k = first; k <= last; ++k) {
        // Computed afresh from the whole number k, not by adding up steps, so errors do not
        // accumulate. Dividing last matters too: 3 * 1 / 10 is the double nearest 0.3, while 3 *
        // 0.1 is not.
        ticks.values.push_back(exponent >= 0 ? k * digit * scale : k * digit / scale);
      }
      return ticks;
    }
  }
}

std::string format_number(double value, int decimals) {
  // Large enough for the longest case: the largest double has 309 digits before the point, plus a
  // sign, the point and at most 12 decimals.
  char text[400];
  // Beyond a dozen decimals, six significant digits with an exponent.
  if (decimals > 12) {
    std::snprintf(text, sizeof text, "%.6g", value);
  } else {
    // printf treats a negative precision as if none were given and would print six decimals, hence
    // the lower bound of 0.
    std::snprintf(text, sizeof text, "%.*f", std::max(decimals, 0), value);
  }
  std::string out = text;
  // A small negative value can round to zero: -0.04 with one decimal prints as "-0.0" and leaves
  // here as "0.0". Text with any other digit keeps its sign.
  if (out.find_first_not_of("-0.") == std::string::npos && out[0] == '-') out.erase(0, 1);
  return out;
}

// Works in one pass over the input, so the ampersands of the entities it writes are not escaped
// again.
std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Where char is signed, the bytes of UTF-8 letters outside ASCII are negative; compared
        // without the cast they would count as control characters and be dropped.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

Chart::Chart(std::string title, std::string subtitle)
    : title_(std::move(title)), subtitle_(std::move(subtitle)) {}

void Chart::note(std::string text, std::string colour) {
  notes_.push_back({std::move(text), std::move(colour)});
}

void Chart::description(std::string text) { description_ = std::move(text); }

void Chart::bars(std::vector<Bar> bars, std::string colour, std::string legend, std::string id) {
  // Positional initialisation: the values must follow the order of `Element`'s fields (kind, xs,
  // ys, ys2, bar_list, colour, legend, id). Reordering the struct means changing the four adding
  // methods alike.
  Element e{Element::kBars,    {},           {}, {}, std::move(bars), std::move(colour),
            std::move(legend), std::move(id)};
  elements_.push_back(std::move(e));
}

void Chart::line(std::vector<double> xs, std::vector<double> ys, std::string colour,
                 std::string legend, std::string id, double stroke_width, Dash dash) {
  Element e{Element::kLine,    std::move(xs),     std::move(ys), {}, {},
            std::move(colour), std::move(legend), std::move(id)};
  // `size` is the stroke width of a line but the radius of a point; `legend` and `marks` read it
  // according to the element's kind.
  e.size = stroke_width;
  e.dash = dash;
  elements_.push_back(std::move(e));
}

void Chart::points(std::vector<double> xs, std::vector<double> ys, std::string colour,
                   std::string legend, std::string id, double radius) {
  Element e{Element::kPoints,  std::move(xs),     std::move(ys), {}, {},
            std::move(colour), std::move(legend), std::move(id)};
  e.size = radius;
  elements_.push_back(std::move(e));
}

void Chart::band(std::vector<double> xs, std::vector<double> lows, std::vector<double> highs,
                 std::string colour, double opacity, std::string legend, std::string id) {
  // The lower edge is kept in `ys` and the upper in `ys2`; `marks` relies on this when it traces
  // the outline.
  Element e{Element::kBand,    std::move(xs),     std::move(lows), std::move(highs), {},
            std::move(colour), std::move(legend), std::move(id)};
  e.opacity = opacity;
  elements_.push_back(std::move(e));
}

void Chart::y_rule(double value, std::string colour, std::string label, std::string id) {
  // The leading flag is `vertical`: false here, true in `x_rule`. It decides which axis the value
  // widens and which way the line runs.
  rules_.push_back({false, value, std::move(colour), std::move(label), std::move(id)});
}

void Chart::x_rule(double value, std::string colour, std::string label, std::string id) {
  rules_.push_back({true, value, std::move(colour), std::move(label), std::move(id)});
}

// The steps of a chart, in the order `render` takes them: the extent of the data, the heading,
// the legend, the grid with the tick labels and axis titles, the marks, the rules and the axes.

Chart::Extent Chart::extent() const {
  Range xr, yr;
  if (x_axis.from_zero) xr.add(0);
  if (y_axis.from_zero) yr.add(0);
  for (const Element& e : elements_) {
    for (const Bar& b : e.bar_list) {
      xr.add(b.from);
      xr.add(b.to);
      // Bars are drawn from 0, so the y axis must include it whatever `from_zero` says; otherwise
      // their bases would fall outside the plot.
      yr.add(0);
      yr.add(b.height);
    }
    const std::size_t n = std::min(e.xs.size(), e.ys.size());
    for (std::size_t i = 0; i < n; ++i) {
      xr.add(e.xs[i]);
      yr.add(e.ys[i]);
      if (i < e.ys2.size()) yr.add(e.ys2[i]);
    }
  }
  // Rules count as data, so a goal far above the curve stretches the axis until its line is in
  // view.
  for (const Rule& r : rules_) (r.vertical ? xr : yr).add(r.value);
  for (Range* r : {&xr, &yr}) {
    // With nothing to show, an axis runs from 0 to 1, so an empty chart still renders instead of
    // passing infinities to `nice_ticks`.
    if (r->empty()) {
      r->add(0);
      r->add(1);
    }
  }
  Extent out;
  out.x = axis_ticks(x_axis, xr);
  out.y = axis_ticks(y_axis, yr);
  // The ticks ascend and there are at least five, so the two ends differ and `Frame` never divides
  // by a zero range.
  out.x0 = out.x.values.front();
  out.x1 = out.x.values.back();
  out.y0 = out.y.values.front();
  out.y1 = out.y.values.back();
  // An axis that ends where its data ends keeps only the ticks within the data.
  const auto fit = [](Ticks& ticks, const Range& range, double& low, double& high) {
    // A range of one value keeps its outer ticks, since ending the axis at the data would make its
    // length 0. Otherwise, data from 1 to 200 has ticks 0, 50, ..., 200; the axis becomes 1 to 200
    // and the tick at 0 goes.
    if (!(range.high > range.low)) return;
    low = range.low;
    high = range.high;
    // Keeps a tick that lies on the very end of the data but differs from it by rounding.
    const double slack = 1e-9 * (range.high - range.low);
    std::erase_if(ticks.values,
                  [&](double v) { return v < range.low - slack || v > range.high + slack; });
  };
  if (x_axis.to_data) fit(out.x, xr, out.x0, out.x1);
  if (y_axis.to_data) fit(out.y, yr, out.y0, out.y1);
  return out;
}

Chart::Heading Chart::heading() const {
  Heading h;
  // `bottom` is the baseline of the last line written. A title, a subtitle and two notes give 28 +
  // 19 + 17 + 17 = 81, from which `legend` continues.
  h.bottom = 28;
  h.svg = "<text x=\"" + px(kLeft) + "\" y=\"" + px(h.bottom) +
          "\" font-size=\"17\" font-weight=\"bold\"" + id_of("title") + ">" + escape(title_) +
          "</text>\n";
  if (!subtitle_.empty()) {
    h.bottom += 19;
    h.svg += "<text x=\"" + px(kLeft) + "\" y=\"" + px(h.bottom) + "\" fill=\"#555\"" +
             id_of("subtitle") + ">" + escape(subtitle_) + "</text>\n";
  }
  for (const Note& n : notes_) {
    h.bottom += 17;
    h.svg += "<text x=\"" + px(kLeft) + "\" y=\"" + px(h.bottom) + "\" class=\"note\"" +
             attribute("fill", n.colour) + ">" + escape(n.text) + "</text>\n";
  }
  return h;
}

Chart::Legend Chart::legend(double heading_bottom) const {
  Legend l;
  double x = kLeft;
  const double y = heading_bottom + 20;
  bool any = false;
  for (const Element& e : elements_) {
    if (e.legend.empty()) continue;
    any = true;
    // The sample repeats the look of the mark: stroke and dashes for a line, a dot of the same
    // radius for points, a filled square with the element's opacity for bars and bands.
    if (e.kind == Element::kLine) {
      l.svg += "<line x1=\"" + px(x) + "\" y1=\"" + px(y - 4) + "\" x2=\"" + px(x + 16) +
               "\" y2=\"" + px(y - 4) + "\"" + attribute("stroke", e.colour) + " stroke-width=\"" +
               px(e.size) + "\"" + dash_array(e.dash) + "/>\n";
    } else if (e.kind == Element::kPoints) {
      l.svg += "<circle cx=\"" + px(x + 8) + "\" cy=\"" + px(y - 4) + "\" r=\"" + px(e.size) +
               "\"" + attribute("fill", e.colour) + "/>\n";
    } else {
      l.svg += "<rect x=\"" + px(x + 2) + "\" y=\"" + px(y - 10) + "\" width=\"12\" height=\"12\"" +
               attribute("fill", e.colour) + " fill-opacity=\"" + format_number(e.opacity, 2) +
               "\"/>\n";
    }
    l.svg += "<text x=\"" + px(x + 21) + "\" y=\"" + px(y) + "\">" + escape(e.legend) + "</text>\n";
    // 21 px for the sample, the estimated text, then an 18 px gap. A seven-letter entry starting
    // at 84 puts the next one at 84 + 21 + 46.2 + 18 = 169.2.
    x += 21 + kCharWidth * static_cast<double>(e.legend.size()) + 18;
  }
  // The plot starts under the legend's row, or under the heading when there is none.
  l.plot_top = (any ? y : heading_bottom) + 18;
  return l;
}

std::string Chart::grid(const Frame& f, const Extent& ex) const {
  std::string svg = "<g" + id_of("x-ticks") + " text-anchor=\"middle\">\n";
  for (const double v : ex.x.values) {
    const std::string x = px(f.x(v));
    // The line runs 5 px past the plot's bottom and so doubles as the tick mark; the horizontal
    // lines do the same on the left.
    svg += "<line x1=\"" + x + "\" y1=\"" + px(f.top) + "\" x2=\"" + x + "\" y2=\"" +
           px(f.bottom + 5) + "\" stroke=\"#e4e4e4\"/>\n";
    svg += "<text class=\"tick\" x=\"" + x + "\" y=\"" + px(f.bottom + 19) + "\">" +
           escape(format_number(v, ex.x.decimals) + x_axis.unit) + "</text>\n";
  }
  svg += "</g>\n<g" + id_of("y-ticks") + " text-anchor=\"end\">\n";
  for (const double v : ex.y.values) {
    const std::string y = px(f.y(v));
    svg += "<line x1=\"" + px(f.left - 5) + "\" y1=\"" + y + "\" x2=\"" + px(f.right) + "\" y2=\"" +
           y + "\" stroke=\"#e4e4e4\"/>\n";
    // Text is placed by its baseline, so 4 px down centres the label on its grid line.
    svg += "<text class=\"tick\" x=\"" + px(f.left - 8) + "\" y=\"" + px(f.y(v) + 4) + "\">" +
           escape(format_number(v, ex.y.decimals) + y_axis.unit) + "</text>\n";
  }
  svg += "</g>\n";
  svg += "<text" + id_of("x-title") + " x=\"" + px((f.left + f.right) / 2) + "\" y=\"" +
         px(height - 14) + "\" text-anchor=\"middle\">" + escape(x_axis.title) + "</text>\n";
  svg += "<text" + id_of("y-title") + " transform=\"translate(18 " + px((f.top + f.bottom) / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escape(y_axis.title) + "</text>\n";
  return svg;
}

std::string Chart::marks(const Frame& f) const {
  std::string svg;
  for (const Element& e : elements_) {
    const std::size_t n = std::min(e.xs.size(), e.ys.size());
    svg += "<g" + id_of(e.id) + ">\n";
    switch (e.kind) {
      case Element::kBars:
        for (const Bar& b : e.bar_list) {
          // A bar may be given with its ends in either order. Its width is at least 1 px, so that
          // a very narrow bar stays visible.
          const double x = f.x(std::min(b.from, b.to));
          const double w = std::max(1.0, std::fabs(f.x(b.to) - f.x(b.from)));
          // Pixel y grows downwards, and a negative bar hangs from the zero line: height -3 has
          // its top at y(0) and its base at y(-3). Taking max and min with 0 covers both signs.
          const double top = f.y(std::max(0.0, b.height)), base = f.y(std::min(0.0, b.height));
          svg += "<rect class=\"bar\" x=\"" + px(x) + "\" y=\"" + px(top) + "\" width=\"" + px(w) +
                 "\" height=\"" + px(std::max(0.0, base - top)) + "\"" +
                 attribute("fill", e.colour) + ">";
          if (!b.tooltip.empty()) svg += "<title>" + escape(b.tooltip) + "</title>";
          svg += "</rect>\n";
        }
        break;
      case Element::kLine: {
        std::string points;
        for (std::size_t i = 0; i < n; ++i) {
          points += (i ? " " : "") + px(f.x(e.xs[i])) + "," + px(f.y(e.ys[i]));
        }
        svg += "<polyline fill=\"none\"" + attribute("stroke", e.colour) + " stroke-width=\"" +
               px(e.size) + "\" stroke-linejoin=\"round\"" + dash_array(e.dash) + " points=\"" +
               points + "\"/>\n";
        break;
      }
      case Element::kPoints:
        if (n <= kMostCircles) {
          for (std::size_t i = 0; i < n; ++i) {
            svg += "<circle class=\"point\" cx=\"" + px(f.x(e.xs[i])) + "\" cy=\"" +
                   px(f.y(e.ys[i])) + "\" r=\"" + px(e.size) + "\"" + attribute("fill", e.colour) +
                   " stroke=\"white\" stroke-width=\"1\"/>\n";
          }
        } else {
          // Dots as zero-length strokes with round ends: a few bytes each.
          std::string d;
          for (std::size_t i = 0; i < n; ++i) {
            d += "M" + px(f.x(e.xs[i])) + " " + px(f.y(e.ys[i])) + "h0";
          }
          svg += "<path class=\"points\" fill=\"none\"" + attribute("stroke", e.colour) +
                 " stroke-width=\"" + px(2 * e.size) + "\" stroke-linecap=\"round\" d=\"" + d +
                 "\"/>\n";
        }
        break;
      case Element::kBand: {
        // The outline runs forward along the upper edge and back along the lower one, then closes.
        // Three points give high 0, high 1, high 2, low 2, low 1, low 0. An `xs`, `ys` or `ys2`
        // that is too short cuts all three to the shortest.
        const std::size_t m = std::min(n, e.ys2.size());
        std::string d;
        for (std::size_t i = 0; i < m; ++i) {
          d += (i ? "L" : "M") + px(f.x(e.xs[i])) + " " + px(f.y(e.ys2[i]));
        }
        // The test comes before the decrement takes effect, so the unsigned index reaches 0 and
        // stops, and an empty band skips the loop.
        for (std::size_t i = m; i-- > 0;) d += "L" + px(f.x(e.xs[i])) + " " + px(f.y(e.ys[i]));
        if (m > 0) d += "Z";
        svg += "<path class=\"band\"" + attribute("fill", e.colour) + " fill-opacity=\"" +
               format_number(e.opacity, 2) + "\" stroke=\"none\" d=\"" + d + "\"/>\n";
        break;
      }
    }
    svg += "</g>\n";
  }
  return svg;
}

// Rules over the data, their labels kept apart: a horizontal label that would touch the one
// above it moves below its line; vertical labels step down the plot's top in turn.
std::string Chart::rules(const Frame& f) const {
  std::vector<const Rule*> horizontal, vertical;
  // The pointers refer into `rules_`, which stays untouched during this const method; sorting them
  // leaves the stored order alone.
  for (const Rule& r : rules_) (r.vertical ? vertical : horizontal).push_back(&r);
  // Highest value first means top to bottom on the page, so each label needs comparing with just
  // the one placed before it.
  std::sort(horizontal.begin(), horizontal.end(),
            [](const Rule* a, const Rule* b) { return a->value > b->value; });
  std::sort(vertical.begin(), vertical.end(),
            [](const Rule* a, const Rule* b) { return a->value < b->value; });
  // The lines first, then their labels over every line.
  const std::string halo = " stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"";
  std::string lines, labels;
  double last_label = -1e9;
  for (const Rule* r : horizontal) {
    const double y = f.y(r->value);
    double label_y = y - 5;
    // Lines at y 100 and 108 would put labels at 95 and 103, only 8 px apart, so the second moves
    // to 123. The start value of -1e9 keeps the first label above its line.
    if (label_y - last_label < 14) label_y = y + 15;
    last_label = label_y;
    lines += "<line class=\"rule\"" + id_of(r->id) + " x1=\"" + px(f.left) + "\" y1=\"" + px(y) +
             "\" x2=\"" + px(f.right) + "\" y2=\"" + px(y) + "\"" + attribute("stroke", r->colour) +
             " stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/>\n";
    labels += "<text class=\"rule-label\" x=\"" + px(f.right - 4) + "\" y=\"" + px(label_y) +
              "\" text-anchor=\"end\"" + attribute("fill", r->colour) + halo + ">" +
              escape(r->label) + "</text>\n";
  }
  double last_end = -1e9;
  int row = 0;
  for (const Rule* r : vertical) {
    const double x = f.x(r->value);
    const double label_width = kCharWidth * static_cast<double>(r->label.size());
    // A label runs right of its line, or left of it near the plot's right edge.
    const bool leftwards = x + 4 + label_width > f.right;
    const double begin = leftwards ? x - 4 - label_width : x + 4;
    // A label that would begin within 6 px of the furthest end so far goes one row lower; one that
    // is clear returns to the top row. With ten-letter labels at x 200 and 220, the first spans
    // 204 to 270, the second would begin at 224 and so drops 15 px.
    row = begin < last_end + 6 ? row + 1 : 0;
    last_end = std::max(last_end, begin + label_width);
    lines += "<line class=\"rule\"" + id_of(r->id) + " x1=\"" + px(x) + "\" y1=\"" + px(f.top) +
             "\" x2=\"" + px(x) + "\" y2=\"" + px(f.bottom) + "\"" +
             attribute("stroke", r->colour) + " stroke-width=\"1.5\" stroke-dasharray=\"8 4\"/>\n";
    labels += "<text class=\"rule-label\" x=\"" + px(leftwards ? x - 4 : x + 4) + "\" y=\"" +
              px(f.top + 13 + 15 * row) + "\"" + (leftwards ? " text-anchor=\"end\"" : "") +
              attribute("fill", r->colour) + halo + ">" + escape(r->label) + "</text>\n";
  }
  return "<g" + id_of("rules") + ">\n" + lines + labels + "</g>\n";
}

// The axes last, over everything.
std::string Chart::axes(const Frame& f) const {
  return "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.bottom) + "\" x2=\"" + px(f.right) +
         "\" y2=\"" + px(f.bottom) + "\" stroke=\"black\"/>\n" + "<line x1=\"" + px(f.left) +
         "\" y1=\"" + px(f.top) + "\" x2=\"" + px(f.left) + "\" y2=\"" + px(f.bottom) +
         "\" stroke=\"black\"/>\n";
}

// An empty id yields no attribute at all, not the bare prefix, which would repeat for every
// unnamed element.
std::string Chart::id_of(const std::string& id) const {
  return id.empty() ? std::string() : attribute("id", id_prefix + id);
}

namespace {

// Leaves the svg element open: the caller appends the content and the closing tag. The white
// rectangle comes first so that everything else is painted over it.
std::string document_head(double width, double height, const std::string& title,
                          const std::string& description) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" +
         px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<title>" + escape(title) + "</title>\n";
  if (!description.empty()) svg += "<desc>" + escape(description) + "</desc>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  return svg;
}

}  // namespace

std::string Chart::body() const {
  const Extent ex = extent();
  const Heading head = heading();
  const Legend key = legend(head.bottom);
  // Needs the legend's `plot_top`, which needs the heading's `bottom`, so those two steps must run
  // first. At the default 820 by 480 the plot spans x 84 to 784 and ends at y 422. The values
  // follow the order of `Frame`'s fields.
  const Frame f{kLeft, width - kRight, key.plot_top, height - kBottom, ex.x0, ex.x1, ex.y0, ex.y1};
  std::string svg = head.svg;
  svg += "<g" + id_of("legend") + ">\n" + key.svg + "</g>\n";
  svg += grid(f, ex);
  svg += marks(f);
  svg += rules(f);
  svg += axes(f);
  return svg;
}

std::string Chart::render() const {
  return document_head(width, height, title_, description_) + body() + "</svg>\n";
}

// The panels are borrowed: each pointer must be non-null and stay valid during the call. Every
// body writes ids such as "title" and "legend", so give each panel its own `id_prefix`.
std::string stack(const std::string& title, const std::string& description,
                  const std::vector<const Chart*>& panels) {
  double width = 0, height = 0;
  for (const Chart* p : panels) {
    width = std::max(width, p->width);
    height += p->height;
  }
  std::string svg = document_head(width, height, title, description);
  double top = 0;
  for (const Chart* p : panels) {
    // A body counts its pixels from its own top, so each panel is shifted by the heights before
    // it: three panels of 480 start at 0, 480 and 960.
    svg += "<g transform=\"translate(0 " + px(top) + ")\">\n" + p->body() + "</g>\n";
    top += p->height;
  }
  return svg + "</svg>\n";
}

void write_svg_file(const std::filesystem::path& file, const std::string& svg) {
  // Also catches a path that ends in a separator, which names a folder.
  if (file.empty() || !file.has_filename()) {
    throw std::runtime_error("chart: \"" + file.string() + "\" names no file");
  }
  try {
    // A bare file name has no parent path, and there is then no folder to create.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  } catch (const std::filesystem::filesystem_error& e) {
    throw std::runtime_error(std::string("chart: ") + e.what());
  }
  // A fresh name for each temporary, created exclusively: a file or link planted under a name
  // beside the chart never receives it, and two writers never share a temporary.
  std::filesystem::path temporary;
  // A false return from `write_new_file` leads to another name. The limit keeps the loop from
  // running for ever if no name can be had.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 100) {
      throw std::runtime_error("chart: no free temporary name beside " + file.string());
    }
    temporary = file;
    // Appended to the full path, so the temporary stays in the target's folder; a rename between
    // file systems would fail.
    temporary += "." + unique_suffix() + ".tmp";
    try {
      if (rotamor_sim::write_new_file(temporary, svg)) break;
    } catch (const std::system_error& e) {
      throw std::runtime_error(std::string("chart: ") + e.what());
    }
  }
  // rename replaces a link at `file` itself, never its target.
  std::error_code error;
  // The overload with an error code does not throw, which leaves room to remove the temporary
  // before reporting.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    // A separate code, so that the clean-up cannot overwrite `error`, whose message goes into the
    // exception.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("chart: cannot replace " + file.string() + ": " + error.message());
  }
}

}  // namespace halvorn::svg
