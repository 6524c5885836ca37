#include "output/csv_output.h"

#include <string_view>
#include <vector>

#include "output/number_text.h"
#include "output/parallel_text.h"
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

std::string CsvText(const SweepRecord& record) {
  constexpr std::size_t kTypicalLineBytes = 64;
  // Each variable's label and name as fields, made once for all the pairs.
  std::vector<std::string> labels;
  std::vector<std::string> names;
  for (int k = 0; k < record.order; ++k) {
    labels.push_back(std::to_string(k + 1));
    names.push_back(CsvField(NameOf(record, k)));
  }
  std::string text = "row,column,row_name,column_name,r,partial\n";
  text.reserve(text.size() + record.pairs.size() * kTypicalLineBytes);
  AppendInParallel(text, record.pairs.size(), [&](std::string& piece, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const PairValue& pair = record.pairs[k];
      const auto i = static_cast<std::size_t>(pair.i);
      const auto j = static_cast<std::size_t>(pair.j);
      for (const std::string_view field : {std::string_view(labels[i]), std::string_view(labels[j]),
                                           std::string_view(names[i]), std::string_view(names[j])}) {
        piece += field;
        piece += ',';
      }
      piece += RoundTripChars(pair.r).View();
      piece += ',';
      piece += RoundTripChars(pair.p).View();
      piece += '\n';
    }
  });
  return text;
}

}  // namespace qalt::output
