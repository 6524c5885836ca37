#include "output/anti_image_csv.h"

#include "output/csv_output.h"
#include "output/number_text.h"
#include "output/record_names.h"

namespace qalt::output {

std::string AntiImageCsv(const SweepRecord& record, const AntiImage& antiImage) {
  std::string text = "row,column,row_name,column_name,correlation,covariance\n";
  const std::size_t order = antiImage.correlation.size();
  for (std::size_t i = 0; i < order; ++i) {
    const std::string rowName = CsvField(NameOf(record, static_cast<int>(i)));
    for (std::size_t j = 0; j < order; ++j) {
      text += std::to_string(i + 1) + ',' + std::to_string(j + 1) + ',' + rowName + ',' +
              CsvField(NameOf(record, static_cast<int>(j))) + ',' +
              RoundTripText(antiImage.correlation[i][j]) + ',' + RoundTripText(antiImage.covariance[i][j]) +
              '\n';
    }
  }
  return text;
}

}  // namespace qalt::output
