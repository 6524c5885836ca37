#include "output/anti_image_csv.h"

#include "output/csv_output.h"
#include "report/number_text.h"

namespace qalt::output {

std::string AntiImageCsv(const SweepRecord& record, const AntiImage& antiImage) {
  const CsvNames names(record);
  const std::size_t order = antiImage.correlation.size();
  constexpr std::size_t kCellNumbers = 64;  // the labels, two numbers and the commas
  std::string text;
  ReserveOutput(text, 64 + order * order * (kCellNumbers + 2 * names.LongestSize()));
  text += "row,column,row_name,column_name,correlation,covariance\n";
  for (std::size_t i = 0; i < order; ++i) {
    const std::string rowName = names.Of(record, static_cast<int>(i));
    for (std::size_t j = 0; j < order; ++j) {
      AppendInteger(text, static_cast<long long>(i) + 1);
      text += ',';
      AppendInteger(text, static_cast<long long>(j) + 1);
      text += ',';
      text += rowName;
      text += ',';
      names.AppendTo(text, record, static_cast<int>(j));
      text += ',';
      AppendRoundTrip(text, antiImage.correlation[i][j]);
      text += ',';
      AppendRoundTrip(text, antiImage.covariance[i][j]);
      text += '\n';
    }
  }
  return text;
}

}  // namespace qalt::output
