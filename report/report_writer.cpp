#include "report/report_writer.h"

#include "core/error.h"
#include "report/number_format.h"
#include "report/report_texts.h"

namespace qalt {

namespace {

// "  " and the column numbers 1 .. N-1, each " %6d".
std::string ColumnHeaderLine(int order) {
  std::string line(report_texts::kHeaderStart);
  for (int column = 1; column < order; ++column) {
    line += ' ';
    line += FormatInteger(column, 6);
  }
  return line;
}

// Builds each table row from the sweep's values and hands it to the view
// only once its last cell is in, so a failure drops the unfinished row.
class TableRows : public PairConsumer {
 public:
  TableRows(LineView& view, int order, std::string_view decimalSeparator, PairConsumer* observer)
      : view_(view), row_(order, decimalSeparator), observer_(observer) {}

  void Partial(int i, int j, Extended p) override {
    if (j == 0) row_.Start(i + 1);  // labels count from 1
    row_.AddCell(p);
    if (observer_) observer_->Partial(i, j, p);
  }
  void RowComplete(int i) override {
    view_.Append(std::string(row_.Text()));
    if (observer_) observer_->RowComplete(i);
  }

 private:
  LineView& view_;
  TableRowText row_;
  PairConsumer* observer_;
};

void WriteOpening(LineView& view, const std::string& header) {
  view.Clear();
  view.Append(std::string(report_texts::kTitle));
  view.Append("");
  view.Append(header);
}

void WriteClosing(LineView& view, const std::string& header, const PairSweep& sweep,
                  std::string_view decimalSeparator) {
  view.Append(header);
  view.Append("");
  // The quotient is formed only now, with the table closed: when it fails,
  // the view holds the whole table.
  const Extended kmo = sweep.Kmo();
  view.Append(std::string(report_texts::kKmoLineStart) + FormatFixed3(kmo, 5, decimalSeparator));
  view.Append(std::string(report_texts::kInterpretationHeading));
  for (const std::string_view line : report_texts::kInterpretation) view.Append(std::string(line));
}

}  // namespace

void WriteReport(const MatrixStore& store, LineView& view, std::string_view decimalSeparator, Engine engine,
                 PairConsumer* observer, const CancelToken* cancel, ReferenceUse* use) {
  // Refused before the view is touched, so the previous report stays.
  if (store.MatrixOrder > kMaxTableVariables) throw BeyondComputationError(store.MatrixOrder);
  const std::string header = ColumnHeaderLine(store.MatrixOrder);
  WriteOpening(view, header);
  PairSweep sweep(store, engine, cancel);
  TableRows rows(view, store.MatrixOrder, decimalSeparator, observer);
  try {
    sweep.Run(rows);
  } catch (...) {
    if (use) *use = sweep.Reference();
    throw;
  }
  if (use) *use = sweep.Reference();
  WriteClosing(view, header, sweep, decimalSeparator);
}

}  // namespace qalt
