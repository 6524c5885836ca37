// The fast engine against the reference engine on whatever matrix a file
// holds: the report must not tell them apart.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "fuzz/properties.h"
#include "fuzz/property_support.h"
#include "matrix/matrix_store.h"
#include "report/number_format.h"
#include "stats/engine/fast/fast_engine.h"
#include "stats/engine/reference/reference_engine.h"
#include "stats/support/pair_arithmetic.h"

namespace qalt::fuzz {
namespace {

// What the report shows of one sweep: each value as rendered in sweep
// order, "|" for each completed row, the failure and its pair, the KMO.
struct Shown {
  std::vector<std::string> cells;
  std::string failure = "none";
  std::optional<std::pair<int, int>> failedPair;
  std::string kmo;
};

class RenderingConsumer : public PairConsumer {
 public:
  void Partial(int i, int j, Extended p) override {
    cells.push_back(std::to_string(i) + "," + std::to_string(j) + ": " + FormatFixed3(p, 6, ","));
  }
  void RowComplete(int) override { cells.emplace_back("|"); }
  std::vector<std::string> cells;
};

template <class Sweep>
Shown ShownBy(const MatrixStore& store, Sweep sweep) {
  RenderingConsumer consumer;
  SweepProgress progress;
  Shown shown;
  try {
    sweep(store, consumer, progress);
    shown.kmo = FormatFixed3(KmoQuotient(progress.sums), 5, ",");
  } catch (const Error& e) {
    shown.failure = e.message();
    shown.failedPair = progress.failedPair;
  }
  shown.cells = std::move(consumer.cells);
  return shown;
}

std::string PairText(const std::optional<std::pair<int, int>>& pair) {
  return pair ? "(" + std::to_string(pair->first) + ", " + std::to_string(pair->second) + ")" : "none";
}

Violation Compare(const Shown& reference, const Shown& fast) {
  const std::size_t common = std::min(reference.cells.size(), fast.cells.size());
  for (std::size_t k = 0; k < common; ++k) {
    if (reference.cells[k] != fast.cells[k]) {
      return "the fast engine shows " + fast.cells[k] + " where the reference shows " + reference.cells[k];
    }
  }
  if (reference.cells.size() != fast.cells.size() || reference.failure != fast.failure ||
      reference.failedPair != fast.failedPair) {
    return "the fast engine hands over " + std::to_string(fast.cells.size()) + " values and fails with \"" +
           fast.failure + "\" at " + PairText(fast.failedPair) + ", the reference " +
           std::to_string(reference.cells.size()) + " values and \"" + reference.failure + "\" at " +
           PairText(reference.failedPair);
  }
  if (reference.kmo != fast.kmo)
    return "the fast engine's KMO is " + fast.kmo + ", the reference's " + reference.kmo;
  return std::nullopt;
}

Violation CheckSameShown(const MatrixStore& store) {
  const Shown reference = ShownBy(
      store, [](const MatrixStore& s, PairConsumer& c, SweepProgress& p) { RunReferenceSweep(s, c, p, 1); });
  const Shown fast =
      ShownBy(store, [](const MatrixStore& s, PairConsumer& c, SweepProgress& p) { RunFastSweep(s, c, p); });
  return Compare(reference, fast);
}

// A matrix spelt by bytes rather than text, so that mutations move through
// values instead of through the file syntax: the order, then how the
// values are shaped, then two bytes per entry, row by row (missing ones 0).
class ValueStream {
 public:
  explicit ValueStream(std::string_view bytes) : bytes_(bytes) {}
  unsigned Byte() { return next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : 0; }
  // A value in [-1, 1] in steps of 1/32767, with -32768 for an exact zero.
  double Value() {
    const auto code = static_cast<std::int16_t>(Byte() << 8 | Byte());
    return code == INT16_MIN ? 0.0 : code / 32767.0;
  }

 private:
  std::string_view bytes_;
  std::size_t next_ = 0;
};

// Shape bits: 1 mirrors the lower triangle, 2 puts 1 on the diagonal; the
// next two pick a scale, since determinants of tiny or huge entries meet
// the edges of the double and extended ranges.
MatrixStore MatrixFromValues(std::string_view bytes) {
  ValueStream in(bytes);
  const int order = 2 + static_cast<int>(in.Byte() % 15);
  const unsigned shape = in.Byte();
  static constexpr double kScales[] = {1.0, 1e-3, 1e3, 1e-150};
  const double scale = kScales[(shape >> 2) & 3];
  MatrixStore store;
  store.MatrixOrder = order;
  store.CorrMatrix.assign(order, std::vector<double>(order, 0.0));
  for (int i = 0; i < order; ++i) {
    for (int j = 0; j < order; ++j) {
      double& entry = store.CorrMatrix[i][j];
      if (i == j && (shape & 2)) entry = 1.0;
      else if (j > i && (shape & 1)) entry = store.CorrMatrix[j][i];
      else entry = in.Value() * scale;
    }
  }
  return store;
}

}  // namespace

Violation CheckEngineValues(std::string_view bytes) {
  return GuardedCheck([&] { return CheckSameShown(MatrixFromValues(bytes)); });
}

Violation CheckEngines(std::string_view bytes) {
  return GuardedCheck([&] { return CheckComputable(bytes, CheckSameShown); });
}

}  // namespace qalt::fuzz
