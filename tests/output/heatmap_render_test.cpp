// The heatmap rendered as a viewer would: rsvg-convert turns it into PNG,
// and the image's size and the colours of its cells are checked.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <QImage>
#include <gtest/gtest.h>

#include "output/svg_heatmap.h"
#include "stats/sweep.h"
#include "tests/cli/cli_fixtures.h"
#include "tests/cli/tool_run.h"
#include "tests/stats/sweep_fixtures.h"

namespace qalt::output {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> FindInPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

::testing::AssertionResult ColourNear(const QImage& image, int x, int y, const Rgb& expected,
                                      int tolerance = 1) {
  const QRgb pixel = image.pixel(x, y);
  const Rgb actual = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
  const auto near = [&](int a, int b) { return std::abs(a - b) <= tolerance; };
  if (near(actual.red, expected.red) && near(actual.green, expected.green) &&
      near(actual.blue, expected.blue)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "pixel (" << x << ", " << y << ") is " << actual.red << "," << actual.green << "," << actual.blue
         << ", expected " << expected.red << "," << expected.green << "," << expected.blue;
}

// A record of every pair of `order` variables with p from `value`.
template <typename Value>
SweepRecord SyntheticRecord(int order, Value value) {
  SweepRecord record;
  record.order = order;
  for (int i = 1; i < order; ++i) {
    for (int j = 0; j < i; ++j) record.pairs.push_back({i, j, 0.5, value(i, j)});
  }
  record.allPairsDone = true;
  record.kmo = 0.5L;
  return record;
}

class HeatmapRender : public testing::ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    converter_ = FindInPath("rsvg-convert");
    if (!converter_) GTEST_SKIP() << "rsvg-convert (Debian's librsvg2-bin) is not installed";
  }

  // The record's heatmap as the PNG that rsvg-convert makes of it.
  QImage Rendered(const SweepRecord& record) { return RenderedSvg(HeatmapSvg(record, "matrix.txt")); }

  QImage RenderedSvg(const std::string& document) {
    const fs::path svg = dir_ / "map.svg", png = dir_ / "map.png";
    std::ofstream(svg, std::ios::binary) << document;
    const testing::ToolResult r = RunTool(converter_->string(), {"-o", png.string(), svg.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return QImage(QString::fromStdString(png.string()));
  }

  // A point inside the cell of pair (i, j), clear of any value text.
  static std::pair<int, int> InCell(const HeatmapLayout& layout, int i, int j) {
    return {layout.CellX(j) + 1, layout.CellY(i) + 1};
  }

  std::optional<fs::path> converter_;
};

TEST_F(HeatmapRender, WorkedExample) {
  const SweepRecord record = RecordSweep(testing::StoreOf(testing::kWorkedExample));
  const HeatmapLayout layout = LayoutHeatmap(3);
  const QImage image = Rendered(record);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), layout.width);
  EXPECT_EQ(image.height(), layout.height);
  for (const PairValue& pair : record.pairs) {
    const auto [x, y] = InCell(layout, pair.i, pair.j);
    EXPECT_TRUE(ColourNear(image, x, y, HeatmapColour(pair.p))) << pair.i << "," << pair.j;
  }
  // Above the diagonal nothing is drawn.
  const auto [x, y] = InCell(layout, 1, 1);
  EXPECT_TRUE(ColourNear(image, x, y, {255, 255, 255}));
}

TEST_F(HeatmapRender, OrderTwoHundredFiftySix) {
  // -1, -0.5, 0, 0.5, 1 in turn; the last row beyond the range, clamped.
  const auto value = [](int i, int j) -> Extended {
    return i == 255 ? (j % 2 == 0 ? 3.0L : -2.0L) : ((i + j) % 5 - 2) / 2.0L;
  };
  const HeatmapLayout layout = LayoutHeatmap(256);
  const QImage image = Rendered(SyntheticRecord(256, value));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), layout.width);
  EXPECT_EQ(image.height(), layout.height);
  EXPECT_EQ(HeatmapColour(value(255, 0)), kPositiveEnd);
  EXPECT_EQ(HeatmapColour(value(255, 1)), kNegativeEnd);
  const std::pair<int, int> cells[] = {{1, 0},     {2, 0},     {3, 0},   {4, 0},   {5, 0},    {130, 64},
                                       {200, 199}, {254, 253}, {255, 0}, {255, 1}, {255, 254}};
  for (const auto& [i, j] : cells) {
    const auto [x, y] = InCell(layout, i, j);
    EXPECT_TRUE(ColourNear(image, x, y, HeatmapColour(value(i, j)))) << i << "," << j;
  }
  // The legend runs from red at the top to blue at the bottom; a gradient
  // pixel is a little way into the scale.
  const int legendX = layout.legendLeft + 8;
  EXPECT_TRUE(ColourNear(image, legendX, layout.legendTop + 1, kPositiveEnd, 3));
  EXPECT_TRUE(ColourNear(image, legendX, layout.legendTop + layout.legendHeight / 2, {255, 255, 255}, 3));
  EXPECT_TRUE(ColourNear(image, legendX, layout.legendTop + layout.legendHeight - 2, kNegativeEnd, 3));
}

TEST_F(HeatmapRender, CellsAfterAFailureAreGrey) {
  const SweepRecord record = RecordSweep(testing::StoreOf({{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}}));
  const HeatmapLayout layout = LayoutHeatmap(3);
  const QImage image = Rendered(record);
  ASSERT_FALSE(image.isNull());
  const auto [x10, y10] = InCell(layout, 1, 0);
  EXPECT_TRUE(ColourNear(image, x10, y10, kPositiveEnd));  // p = 1.06, clamped
  for (const auto& [i, j] : {std::pair{2, 0}, std::pair{2, 1}}) {
    const auto [x, y] = InCell(layout, i, j);
    EXPECT_TRUE(ColourNear(image, x, y, kNotComputed)) << i << "," << j;
  }
}

// Names of the widest letters, shortened, stay beside the plot and inside
// the picture: no cell is covered, no margin inked.
TEST_F(HeatmapRender, LongNamesKeepClearOfTheCellsAndTheEdges) {
  SweepRecord record = SyntheticRecord(4, [](int i, int j) -> Extended { return (i + j) % 2 ? -1 : 1; });
  const auto repeated = [](const std::string& letter) {
    std::string name;
    for (int k = 0; k < 40; ++k) name += letter;
    return name;
  };
  record.names = {repeated("W"), repeated("\xD0\xA8"), repeated("\xD0\xA9"), repeated("m")};
  std::vector<std::string> labels;
  for (const std::string& name : record.names) labels.push_back(AxisLabel(name));
  const HeatmapLayout layout = LayoutHeatmap(labels);
  const QImage image = RenderedSvg(HeatmapSvg(record, "matrix.txt"));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), layout.width);
  EXPECT_EQ(image.height(), layout.height);
  for (const PairValue& pair : record.pairs) {
    const int left = layout.CellX(pair.j) + 1, top = layout.CellY(pair.i) + 1;
    const int right = left + layout.cell - 3, bottom = top + layout.cell - 3;
    for (const auto& [x, y] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
      EXPECT_TRUE(ColourNear(image, x, y, HeatmapColour(pair.p))) << pair.i << "," << pair.j;
    }
  }
  const Rgb white = {255, 255, 255};
  int inkedMarginPixels = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < 6; ++x) inkedMarginPixels += ColourNear(image, x, y, white, 8) ? 0 : 1;
  }
  for (int x = 0; x < image.width(); ++x) {
    for (int y = image.height() - 6; y < image.height(); ++y) {
      inkedMarginPixels += ColourNear(image, x, y, white, 8) ? 0 : 1;
    }
  }
  EXPECT_EQ(inkedMarginPixels, 0);
  // The labels are there: ink left of the row of variable 2.
  int labelInk = 0;
  const int rowMiddle = layout.CellY(1) + layout.cell / 2;
  for (int x = layout.plotLeft - layout.labelWidth; x < layout.plotLeft; ++x) {
    labelInk += ColourNear(image, x, rowMiddle, white, 8) ? 0 : 1;
  }
  EXPECT_GT(labelInk, 0);
}

}  // namespace
}  // namespace qalt::output
