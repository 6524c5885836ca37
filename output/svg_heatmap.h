#pragma once
// The lower triangle of partial correlations as an SVG heatmap: a diverging
// colour scale from -1 (blue) through 0 (white) to 1 (red), variable labels,
// a colour legend and the KMO value in the caption.

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "stats/sweep.h"

namespace qalt::output {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// White mixed linearly with the blue of -1 or the red of 1 by |p|; values
// beyond [-1, 1] take the end colour.
Rgb HeatmapColour(Extended p);
inline constexpr Rgb kNegativeEnd = {33, 102, 172};
inline constexpr Rgb kPositiveEnd = {178, 24, 43};
// Cells of pairs that a failure left uncomputed.
inline constexpr Rgb kNotComputed = {217, 217, 217};

// Where everything goes, in whole pixels. Cells shrink as the order grows,
// so the plot stays near a thousand pixels; labels are thinned to every
// labelStep-th variable so that they never overlap, and the plot moves
// right and up to leave room for the widest label drawn.
struct HeatmapLayout {
  int cell = 0;       // side of one cell
  int labelStep = 1;  // variables labelled: those divisible by labelStep (all when 1)
  bool valuesInCells = false;
  int labelWidth = 0;  // the widest label drawn, about
  int plotLeft = 0;    // corner of the cell of row label 2, column label 1
  int plotTop = 0;
  int plotSize = 0;  // (order - 1) cells
  int legendLeft = 0;
  int legendTop = 0;
  int legendHeight = 0;
  int width = 0;
  int height = 0;

  // The top-left corner of the cell of pair (i, j), indices from 0, i > j.
  int CellX(int j) const { return plotLeft + j * cell; }
  int CellY(int i) const { return plotTop + (i - 1) * cell; }
};

// The layout for the variables labelled by their numbers from 1, and for
// labels in variable order.
HeatmapLayout LayoutHeatmap(int order);
HeatmapLayout LayoutHeatmap(const std::vector<std::string>& labels);

// A variable's name as its axis label: names longer than 16 characters keep
// their first 15 and an ellipsis.
std::string AxisLabel(std::string_view name);

// The heatmap of a sweep; `source` (the input file's name) goes in the title.
// The axes carry the variables' names as AxisLabel shortens them, each
// cell's tooltip the names whole. After a failed pair the cells not computed
// are grey and the caption says where and why the computation stopped.
std::string HeatmapSvg(const SweepRecord& record, std::string_view source);

}  // namespace qalt::output
