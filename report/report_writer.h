#pragma once
// The result report: title, the lower triangle of partial correlations, the
// KMO line and the fixed explanation, written line by line as computed.

#include <string>
#include <string_view>

#include "matrix/matrix_store.h"
#include "stats/sweep.h"

namespace qalt {

// Where the report goes: a list of lines that can be cleared and appended to.
class LineView {
 public:
  virtual ~LineView() = default;
  virtual void Clear() = 0;
  virtual void Append(const std::string& line) = 0;  // UTF-8, no line break
};

// Clears the view and writes the report for the store, each table row
// appended once complete. A failure in the computation throws and leaves the
// lines completed before it. An `observer` receives the sweep's values as
// the table does, for outputs drawn from the same run. Once `cancel` is set
// the computation stops soon by throwing Cancelled, the completed lines kept
// as after a failure. `use`, where given, receives what the reference method
// computed, after a failure too.
void WriteReport(const MatrixStore& store, LineView& view, std::string_view decimalSeparator,
                 Engine engine = kDefaultEngine, PairConsumer* observer = nullptr,
                 const CancelToken* cancel = nullptr, ReferenceUse* use = nullptr);

}  // namespace qalt
