#include "output/csv_output.h"

#include "output/number_text.h"

namespace qalt::output {

std::string CsvText(const SweepRecord& record) {
  std::string text = "row,column,r,p\n";
  for (const PairValue& pair : record.pairs) {
    text += std::to_string(pair.i + 1) + ',' + std::to_string(pair.j + 1) + ',' +
            RoundTripText(pair.r) + ',' + RoundTripText(pair.p) + '\n';
  }
  return text;
}

}  // namespace qalt::output
