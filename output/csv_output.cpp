#include "output/csv_output.h"

#include "output/number_text.h"
#include "output/record_names.h"

namespace qalt::output {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

std::string CsvText(const SweepRecord& record, const std::optional<ResultCertificates>& certificates) {
  std::string text = "row,column,row_name,column_name,r,partial,error_bound,certain\n";
  for (std::size_t k = 0; k < record.pairs.size(); ++k) {
    const PairValue& pair = record.pairs[k];
    const bool certified = certificates && k < certificates->pairs.size();
    const ValueCertificate certificate = certified ? certificates->pairs[k] : ValueCertificate{};
    text += std::to_string(pair.i + 1) + ',' + std::to_string(pair.j + 1) + ',' +
            CsvField(NameOf(record, pair.i)) + ',' + CsvField(NameOf(record, pair.j)) + ',' +
            RoundTripText(pair.r) + ',' + DoubleRoundTripText(pair.p) + ',' +
            (certificate.errorBound ? RoundTripText(*certificate.errorBound) : "") + ',' +
            (certificate.certain ? "true" : "false") + '\n';
  }
  return text;
}

}  // namespace qalt::output
