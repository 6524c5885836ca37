#pragma once
// What the pictures share, so that a heatmap and a scree plot look alike:
// their margins, fonts and the caption above the plot.

#include <string>

#include "output/svg_writer.h"

namespace qalt::output::picture {

inline constexpr int kMargin = 12;
inline constexpr int kFontSize = 12;                         // labels and values
inline constexpr int kBaselineShift = kFontSize * 35 / 100;  // centres digits on a line
inline constexpr int kTitleFontSize = 16;
inline constexpr int kCaptionHeight = 52;  // the title line and the caption line
inline constexpr const char* kFont = "DejaVu Sans, Verdana, sans-serif";

// The title in bold and the caption line below it, at the top left.
inline void WriteCaption(SvgWriter& svg, const std::string& title, const std::string& caption) {
  svg.Open("g", {{"font-family", kFont}, {"fill", "#000000"}});
  svg.Text("text",
           {{"x", std::to_string(kMargin)},
            {"y", std::to_string(kMargin + kTitleFontSize)},
            {"font-size", std::to_string(kTitleFontSize)},
            {"font-weight", "bold"}},
           title);
  svg.Text("text",
           {{"x", std::to_string(kMargin)},
            {"y", std::to_string(kMargin + kTitleFontSize + 8 + kFontSize + 2)},
            {"font-size", std::to_string(kFontSize + 2)}},
           caption);
  svg.Close();
}

}  // namespace qalt::output::picture
