#include "output/svg_scree.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/picture_style.h"
#include "output/svg_writer.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

using namespace picture;

constexpr int kPlotWidth = 720;
constexpr int kPlotHeight = 420;
constexpr int kAxisRoom = 56;  // left of the plot: the tick labels and the axis name
constexpr int kBottomRoom = 44;
constexpr int kTickLength = 4;
constexpr int kMostXLabels = 24;
constexpr int kMostYTicks = 8;
constexpr int kLegendRow = 18;
constexpr int kLegendLine = 28;
constexpr const char* kComponentsColour = "#2166ac";  // the heatmap's blue
constexpr const char* kFactorsColour = "#b2182b";     // and red

struct Series {
  const std::vector<double>* values;
  const char* colour;
  bool dashed;
  std::string label;
};

// Round steps 1, 2, 5 times a power of ten: the smallest giving at most
// `most` intervals over `span`.
double NiceStep(double span, int most) {
  double power = 1;
  while (power * 10 <= span) power *= 10;
  while (power > span && power > 1e-12) power /= 10;
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (span / (m * power) <= most) return m * power;
    }
    power *= 10;
  }
}

class Plot {
 public:
  Plot(int count, double low, double high) : count_(count), low_(low), high_(high) {}

  int X(int rank) const {  // rank from 1
    const int gaps = std::max(count_ - 1, 1);
    return left + static_cast<int>(std::lround(static_cast<double>(rank - 1) * kPlotWidth / gaps));
  }
  int Y(double value) const {
    return top + static_cast<int>(std::lround((high_ - value) / (high_ - low_) * kPlotHeight));
  }

  static constexpr int left = kMargin + kAxisRoom;
  static constexpr int top = kMargin + kCaptionHeight;

 private:
  int count_;
  double low_;
  double high_;
};

std::string Points(const Plot& plot, const std::vector<double>& values) {
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text += ' ';
    text += std::to_string(plot.X(static_cast<int>(k) + 1)) + "," + std::to_string(plot.Y(values[k]));
  }
  return text;
}

void WriteAxes(SvgWriter& svg, const Plot& plot, int count, double low, double high, double step) {
  const int bottom = Plot::top + kPlotHeight;
  const int right = Plot::left + kPlotWidth;
  svg.Open("g", {{"stroke", "#808080"}, {"shape-rendering", "crispEdges"}});
  svg.Empty("rect", {{"x", std::to_string(Plot::left)},
                     {"y", std::to_string(Plot::top)},
                     {"width", std::to_string(kPlotWidth)},
                     {"height", std::to_string(kPlotHeight)},
                     {"fill", "none"}});
  svg.Close();
  svg.Open("g", {{"font-family", kFont}, {"font-size", std::to_string(kFontSize)}, {"fill", "#000000"}});
  for (double v = std::ceil(low / step) * step; v <= high + step * 1e-9; v += step) {
    const double shown = std::fabs(v) < step * 1e-9 ? 0 : v;
    const int y = plot.Y(shown);
    svg.Empty("line", {{"x1", std::to_string(Plot::left - kTickLength)},
                       {"y1", std::to_string(y)},
                       {"x2", std::to_string(Plot::left)},
                       {"y2", std::to_string(y)},
                       {"stroke", "#808080"}});
    svg.Text("text",
             {{"x", std::to_string(Plot::left - kTickLength - 2)},
              {"y", std::to_string(y + kBaselineShift)},
              {"text-anchor", "end"}},
             SignificantText(shown, 6));
  }
  int labelStep = 1;
  for (const int s : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}) {
    labelStep = s;
    if (count / s <= kMostXLabels) break;
  }
  for (int rank = 1; rank <= count; ++rank) {
    if (rank != 1 && rank % labelStep != 0) continue;
    const int x = plot.X(rank);
    svg.Empty("line", {{"x1", std::to_string(x)},
                       {"y1", std::to_string(bottom)},
                       {"x2", std::to_string(x)},
                       {"y2", std::to_string(bottom + kTickLength)},
                       {"stroke", "#808080"}});
    svg.Text("text",
             {{"x", std::to_string(x)},
              {"y", std::to_string(bottom + kTickLength + kFontSize + 2)},
              {"text-anchor", "middle"}},
             std::to_string(rank));
  }
  svg.Text("text",
           {{"x", std::to_string(Plot::left + kPlotWidth / 2)},
            {"y", std::to_string(bottom + kBottomRoom - 6)},
            {"text-anchor", "middle"}},
           "Component or factor");
  const int middle = Plot::top + kPlotHeight / 2;
  svg.Text("text",
           {{"x", std::to_string(kMargin + kFontSize)},
            {"y", std::to_string(middle)},
            {"text-anchor", "middle"},
            {"transform",
             "rotate(-90 " + std::to_string(kMargin + kFontSize) + " " + std::to_string(middle) + ")"}},
           "Eigenvalue");
  svg.Close();
  if (1 >= low && 1 <= high) {
    svg.Empty("line", {{"x1", std::to_string(Plot::left)},
                       {"y1", std::to_string(plot.Y(1))},
                       {"x2", std::to_string(right)},
                       {"y2", std::to_string(plot.Y(1))},
                       {"stroke", "#a0a0a0"},
                       {"stroke-dasharray", "2 3"}});
  }
}

void WriteSeries(SvgWriter& svg, const Plot& plot, const Series& s) {
  svg.Open("g", {{"stroke", s.colour}, {"fill", "none"}, {"stroke-width", "2"}});
  svg.Text("title", {}, s.label);
  if (s.dashed) {
    svg.Empty("polyline", {{"points", Points(plot, *s.values)}, {"stroke-dasharray", "6 4"}});
  } else {
    svg.Empty("polyline", {{"points", Points(plot, *s.values)}});
    for (std::size_t k = 0; k < s.values->size(); ++k) {
      svg.Empty("circle", {{"cx", std::to_string(plot.X(static_cast<int>(k) + 1))},
                           {"cy", std::to_string(plot.Y((*s.values)[k]))},
                           {"r", "3"},
                           {"fill", s.colour}});
    }
  }
  svg.Close();
}

void WriteLegend(SvgWriter& svg, const std::vector<Series>& series) {
  const int x = Plot::left + kPlotWidth - 300;
  int y = Plot::top + 16;
  svg.Open("g", {{"font-family", kFont}, {"font-size", std::to_string(kFontSize)}});
  for (const Series& s : series) {
    svg.Empty("line", {{"x1", std::to_string(x)},
                       {"y1", std::to_string(y)},
                       {"x2", std::to_string(x + kLegendLine)},
                       {"y2", std::to_string(y)},
                       {"stroke", s.colour},
                       {"stroke-width", "2"},
                       {"stroke-dasharray", s.dashed ? "6 4" : "none"}});
    svg.Text("text", {{"x", std::to_string(x + kLegendLine + 6)}, {"y", std::to_string(y + kBaselineShift)}},
             s.label);
    y += kLegendRow;
  }
  svg.Close();
}

std::string Caption(const FactorCount& count) {
  std::string text = "Kaiser: " + std::to_string(count.kaiser);
  if (count.map.ok()) {
    text += "; MAP: " + std::to_string(count.map.value->suggestedSquared) +
            " (fourth powers: " + std::to_string(count.map.value->suggestedFourth) + ")";
  } else {
    text += "; MAP not computed";
  }
  if (count.parallel.ok()) {
    const ParallelValues& p = *count.parallel.value;
    text += "; parallel analysis: " + std::to_string(p.suggestedComponents) + " components";
    if (p.suggestedFactors.ok()) text += ", " + std::to_string(*p.suggestedFactors.value) + " factors";
    text += " (" + std::to_string(p.iterations) + " data sets, n = " + std::to_string(p.cases) + ")";
  } else {
    text += "; no parallel analysis";
  }
  return text;
}

}  // namespace

std::string ScreeSvg(const FactorCount& count, std::string_view source) {
  std::vector<Series> series{{&count.eigenvalues, kComponentsColour, false, "Eigenvalues"}};
  if (count.parallel.ok()) {
    const ParallelValues& p = *count.parallel.value;
    series.push_back({&p.simulatedComponents.p95, kComponentsColour, true, "Simulated, 95th percentile"});
    if (p.observedFactors.ok()) {
      series.push_back({&*p.observedFactors.value, kFactorsColour, false, "With SMCs on the diagonal"});
    }
    if (p.simulatedFactors.ok()) {
      series.push_back(
          {&p.simulatedFactors.value->p95, kFactorsColour, true, "Simulated with SMCs, 95th percentile"});
    }
  }
  double low = 0;
  double high = 1;
  for (const Series& s : series) {
    for (const double v : *s.values) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  const double step = NiceStep(high - low, kMostYTicks);
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  const int points = static_cast<int>(count.eigenvalues.size());
  const Plot plot(points, low, high);
  const int width = Plot::left + kPlotWidth + kMargin + kFontSize;
  const int height = Plot::top + kPlotHeight + kBottomRoom + kMargin;
  const std::string title = "Scree plot, " + std::string(source);
  SvgWriter svg(width, height);
  svg.Text("title", {}, title);
  svg.Empty("rect", {{"width", "100%"}, {"height", "100%"}, {"fill", "#ffffff"}});
  picture::WriteCaption(svg, title, Caption(count));
  WriteAxes(svg, plot, points, low, high, step);
  for (const Series& s : series) WriteSeries(svg, plot, s);
  WriteLegend(svg, series);
  return svg.Finish();
}

}  // namespace qalt::output
