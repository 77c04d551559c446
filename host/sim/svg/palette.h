// The colours of every chart: the command line's SVG charts, the stand-in's live chart and the
// odds page, whose script takes them from this file when the page is built (one line per
// colour, as below: the page's build reads them so). Okabe and Ito's palette, which readers with
// any common colour-vision deficiency tell apart.
#pragma once

namespace halvorn::palette {

inline constexpr const char* kBlue = "#0072B2";  // above the start, the balance
inline constexpr const char* kOrange = "#E69F00";
inline constexpr const char* kGreen = "#009E73";       // the goal line
inline constexpr const char* kVermillion = "#D55E00";  // below the start, the loss line
inline constexpr const char* kSky = "#56B4E9";
inline constexpr const char* kPurple = "#CC79A7";
inline constexpr const char* kGrey = "#666666";  // the start

}  // namespace halvorn::palette
