#include "output/svg_heatmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "output/picture_style.h"
#include "output/record_names.h"
#include "output/svg_writer.h"
#include "report/number_format.h"
#include "stats/sweep.h"

namespace qalt::output {

namespace {

using namespace picture;

constexpr int kPlotTarget = 1024;  // the plot's side, about
constexpr int kSmallestCell = 4;
constexpr int kLargestCell = 48;
constexpr int kCellForValues = 40;  // from here on each cell shows its value
constexpr int kLabelGap = 4;
constexpr int kDigitWidth = 8;   // a label digit, generously
constexpr int kNarrowWidth = 8;  // lower case but m and w, space, thin punctuation
constexpr int kWideWidth = 14;   // any other character: wider than the font's widest letter
constexpr std::string_view kNarrowMarks = " .,:;'\"!|()[]{}-_/\\`";
constexpr std::size_t kLongestLabel = 16;               // characters, the ellipsis included
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026
constexpr int kLegendGap = 28;
constexpr int kLegendWidth = 16;
constexpr int kLegendTickTextWidth = 40;
constexpr int kSmallestLegend = 160;
constexpr int kSmallestWidth = 480;
constexpr int kLabelSteps[] = {1, 2, 5, 10, 20, 25, 50, 100};

bool ContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An upper bound of the width of `c` (the lead byte of a character) in the
// labels' font, so that a label never runs into the plot or off the picture.
int CharacterWidth(char c) {
  if (c >= '0' && c <= '9') return kDigitWidth;
  const bool narrowLetter = c >= 'a' && c <= 'z' && c != 'm' && c != 'w';
  const bool narrowMark = kNarrowMarks.find(c) != std::string_view::npos;
  return narrowLetter || narrowMark ? kNarrowWidth : kWideWidth;
}

int LabelWidth(std::string_view label) {
  int width = 0;
  for (const char c : label) {
    if (!ContinuationByte(c)) width += CharacterWidth(c);
  }
  return width;
}

// The widest of the labels that are drawn.
int WidestLabel(const std::vector<std::string>& labels, int labelStep) {
  int widest = 0;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const int label = static_cast<int>(k) + 1;
    if (labelStep == 1 || label % labelStep == 0) widest = std::max(widest, LabelWidth(labels[k]));
  }
  return widest;
}

std::vector<std::string> NumberLabels(int order) {
  std::vector<std::string> labels;
  for (int k = 1; k <= order; ++k) labels.push_back(std::to_string(k));
  return labels;
}

int Mix(int end, Extended weight) { return static_cast<int>(std::lround(255 + weight * (end - 255))); }

std::string ColourText(const Rgb& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

// The smallest step whose labels stand at least a line apart.
int LabelStepFor(int cell) {
  for (const int step : kLabelSteps) {
    if (step * cell >= kFontSize + 2) return step;
  }
  return kLabelSteps[std::size(kLabelSteps) - 1];
}

bool Labelled(const HeatmapLayout& layout, int label) {
  return layout.labelStep == 1 || label % layout.labelStep == 0;
}

std::string Value3(Extended p) { return FormatFixed3(p, 0, "."); }

// Column labels stand upright when they would not fit side by side.
bool UprightColumnLabels(const HeatmapLayout& layout) {
  return layout.labelStep * layout.cell < layout.labelWidth + kLabelGap;
}

// Row labels 2 .. N to the left of their rows, column labels 1 .. N-1 below
// their columns.
void WriteLabels(SvgWriter& svg, const HeatmapLayout& layout, const std::vector<std::string>& labels) {
  const int order = static_cast<int>(labels.size());
  svg.Open("g", {{"font-family", kFont}, {"font-size", std::to_string(kFontSize)}, {"fill", "#000000"}});
  for (int i = 1; i < order; ++i) {
    if (!Labelled(layout, i + 1)) continue;
    svg.Text("text",
             {{"x", std::to_string(layout.plotLeft - kLabelGap)},
              {"y", std::to_string(layout.CellY(i) + layout.cell / 2 + kBaselineShift)},
              {"text-anchor", "end"}},
             labels[i]);
  }
  const int labelTop = layout.plotTop + layout.plotSize + kLabelGap;
  const bool upright = UprightColumnLabels(layout);
  for (int j = 0; j + 1 < order; ++j) {
    if (!Labelled(layout, j + 1)) continue;
    const int centre = layout.CellX(j) + layout.cell / 2;
    if (!upright) {
      svg.Text("text",
               {{"x", std::to_string(centre)},
                {"y", std::to_string(labelTop + kFontSize)},
                {"text-anchor", "middle"}},
               labels[j]);
      continue;
    }
    const std::string x = std::to_string(centre + kBaselineShift);
    const std::string y = std::to_string(labelTop);
    svg.Text("text",
             {{"x", x}, {"y", y}, {"text-anchor", "end"}, {"transform", "rotate(-90 " + x + " " + y + ")"}},
             labels[j]);
  }
  svg.Close();
}

void WriteCell(SvgWriter& svg, const HeatmapLayout& layout, int i, int j, const Rgb& colour,
               const std::string& tip) {
  svg.Open("rect", {{"x", std::to_string(layout.CellX(j))},
                    {"y", std::to_string(layout.CellY(i))},
                    {"width", std::to_string(layout.cell)},
                    {"height", std::to_string(layout.cell)},
                    {"fill", ColourText(colour)}});
  svg.Text("title", {}, tip);
  svg.Close();
}

// "(row, column)" by the variables' names (their numbers when the file
// names none).
std::string PairName(const std::vector<std::string>& names, int i, int j) {
  return "(" + names[i] + ", " + names[j] + ")";
}

void WriteValueText(SvgWriter& svg, const HeatmapLayout& layout, const PairValue& pair) {
  const bool dark = std::fabs(pair.p) >= 0.6L;
  svg.Text("text",
           {{"x", std::to_string(layout.CellX(pair.j) + layout.cell / 2)},
            {"y", std::to_string(layout.CellY(pair.i) + layout.cell / 2 + kBaselineShift)},
            {"text-anchor", "middle"},
            {"fill", dark ? "#ffffff" : "#000000"}},
           Value3(pair.p));
}

// Every cell of the lower triangle: the pairs done in their colour, the
// rest (after a failure) grey.
void WriteCells(SvgWriter& svg, const HeatmapLayout& layout, const SweepRecord& record,
                const std::vector<std::string>& names) {
  svg.Open("g", {{"shape-rendering", "crispEdges"}});
  std::size_t done = 0;
  for (const auto [i, j] : PairsInSweepOrder(record.order)) {
    if (done < record.pairs.size()) {
      const PairValue& pair = record.pairs[done++];
      WriteCell(svg, layout, i, j, HeatmapColour(pair.p),
                "p" + PairName(names, i, j) + " = " + Value3(pair.p));
    } else {
      WriteCell(svg, layout, i, j, kNotComputed, "p" + PairName(names, i, j) + " not computed");
    }
  }
  svg.Close();
  if (!layout.valuesInCells) return;
  svg.Open("g", {{"font-family", kFont}, {"font-size", std::to_string(kFontSize)}});
  for (const PairValue& pair : record.pairs) WriteValueText(svg, layout, pair);
  svg.Close();
}

// A bar from 1 (top) to -1 (bottom) in the colours of the cells: the scale
// is linear from each end to white, as a three-stop gradient draws it.
void WriteLegend(SvgWriter& svg, const HeatmapLayout& layout) {
  svg.Open("defs");
  svg.Open("linearGradient", {{"id", "scale"}, {"x1", "0"}, {"y1", "0"}, {"x2", "0"}, {"y2", "1"}});
  svg.Empty("stop", {{"offset", "0"}, {"stop-color", ColourText(kPositiveEnd)}});
  svg.Empty("stop", {{"offset", "0.5"}, {"stop-color", "#ffffff"}});
  svg.Empty("stop", {{"offset", "1"}, {"stop-color", ColourText(kNegativeEnd)}});
  svg.Close();
  svg.Close();
  svg.Empty("rect", {{"x", std::to_string(layout.legendLeft)},
                     {"y", std::to_string(layout.legendTop)},
                     {"width", std::to_string(kLegendWidth)},
                     {"height", std::to_string(layout.legendHeight)},
                     {"fill", "url(#scale)"},
                     {"stroke", "#808080"}});
  svg.Open("g", {{"font-family", kFont}, {"font-size", std::to_string(kFontSize)}, {"fill", "#000000"}});
  const char* const ticks[] = {"1", "0.5", "0", "-0.5", "-1"};
  for (int k = 0; k < 5; ++k) {
    const int y = layout.legendTop + layout.legendHeight * k / 4;
    svg.Text("text",
             {{"x", std::to_string(layout.legendLeft + kLegendWidth + kLabelGap)},
              {"y", std::to_string(y + kBaselineShift)}},
             ticks[k]);
  }
  svg.Close();
}

std::string KmoCaption(const SweepRecord& record, const std::vector<std::string>& labels) {
  if (record.kmo) return "KMO = " + Value3(*record.kmo);
  const std::string message = record.failure ? record.failure->message() : "";
  if (record.failedPair) {
    const auto [i, j] = *record.failedPair;
    return "KMO not computed: " + message + " at pair " + PairName(labels, i, j) +
           "; grey cells were not computed";
  }
  return "KMO not computed: " + message;
}

}  // namespace

Rgb HeatmapColour(Extended p) {
  const Extended weight = std::min(std::fabs(p), 1.0L);
  const Rgb& end = p < 0 ? kNegativeEnd : kPositiveEnd;
  return {Mix(end.red, weight), Mix(end.green, weight), Mix(end.blue, weight)};
}

std::string AxisLabel(std::string_view name) {
  std::size_t characters = 0;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (ContinuationByte(name[k])) continue;
    if (++characters == kLongestLabel) {
      // Room for the ellipsis only when more than one character follows.
      std::size_t rest = 0;
      for (std::size_t m = k; m < name.size(); ++m) rest += ContinuationByte(name[m]) ? 0 : 1;
      if (rest > 1) return std::string(name.substr(0, k)) + std::string(kEllipsis);
      break;
    }
  }
  return std::string(name);
}

HeatmapLayout LayoutHeatmap(int order) { return LayoutHeatmap(NumberLabels(order)); }

HeatmapLayout LayoutHeatmap(const std::vector<std::string>& labels) {
  HeatmapLayout layout;
  const int order = static_cast<int>(labels.size());
  const int cells = std::max(order - 1, 0);
  layout.cell = std::clamp(kPlotTarget / std::max(cells, 1), kSmallestCell, kLargestCell);
  layout.labelStep = LabelStepFor(layout.cell);
  layout.valuesInCells = layout.cell >= kCellForValues;
  layout.plotSize = cells * layout.cell;
  // An empty plot keeps the room of one digit.
  layout.labelWidth = std::max(WidestLabel(labels, layout.labelStep), kDigitWidth);
  const int labelRoom = kLabelGap + layout.labelWidth + kLabelGap;
  layout.plotLeft = kMargin + labelRoom;
  layout.plotTop = kMargin + kCaptionHeight;
  layout.legendLeft = layout.plotLeft + layout.plotSize + kLegendGap;
  layout.legendTop = layout.plotTop;
  layout.legendHeight = std::max(layout.plotSize, kSmallestLegend);
  const int right = layout.legendLeft + kLegendWidth + kLabelGap + kLegendTickTextWidth + kMargin;
  layout.width = std::max(right, kSmallestWidth);
  const int plotBottom = layout.plotTop + layout.plotSize + labelRoom;
  const int legendBottom = layout.legendTop + layout.legendHeight + kFontSize;
  layout.height = std::max(plotBottom, legendBottom) + kMargin;
  return layout;
}

std::string HeatmapSvg(const SweepRecord& record, std::string_view source) {
  std::vector<std::string> names, labels;
  for (int k = 0; k < record.order; ++k) {
    names.push_back(NameOf(record, k));
    labels.push_back(AxisLabel(names.back()));
  }
  const HeatmapLayout layout = LayoutHeatmap(labels);
  const std::string title = "Partial correlations, " + std::string(source);
  SvgWriter svg(layout.width, layout.height);
  svg.Text("title", {}, title);
  svg.Empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
  picture::WriteCaption(svg, title, KmoCaption(record, labels));
  WriteCells(svg, layout, record, names);
  WriteLabels(svg, layout, labels);
  WriteLegend(svg, layout);
  return svg.Finish();
}

}  // namespace qalt::output
