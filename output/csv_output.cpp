#include "output/csv_output.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "output/ranges_text.h"
#include "output/record_names.h"
#include "report/number_text.h"

namespace qalt::output {

// Doubling marks an inner quote as data, not as the field's end: a"b becomes "a""b".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

CsvNames::CsvNames(const SweepRecord& record) {
  // A negative order counts as 0; cast to size_t as it stands, it would ask for an enormous
  // reservation.
  fields_.reserve(static_cast<std::size_t>(std::max(record.order, 0)));
  for (int k = 0; k < record.order; ++k) {
    fields_.push_back(CsvField(NameOf(record, k)));
    longest_ = std::max(longest_, fields_.back().size());
  }
}

std::string CsvNames::Of(const SweepRecord& record, int k) const {
  const auto index = static_cast<std::size_t>(k);
  return k >= 0 && index < fields_.size() ? fields_[index] : CsvField(NameOf(record, k));
}

namespace {

constexpr const char* kHeader = "row,column,row_name,column_name,r,partial,error_bound,certain\n";

// The rows of pairs [begin, end), each ending in LF.
std::string PairRows(const SweepRecord& record, const std::optional<ResultCertificates>& certificates,
                     const CsvNames& names, std::size_t begin, std::size_t end) {
  constexpr std::size_t kRowNumbers = 96;  // the labels, three numbers, certain and the commas
  std::string text;
  ReserveOutput(text, (end - begin) * (kRowNumbers + 2 * names.LongestSize()));
  for (std::size_t k = begin; k < end; ++k) {
    const PairValue& pair = record.pairs[k];
    const bool certified = certificates && k < certificates->pairs.size();
    const ValueCertificate certificate = certified ? certificates->pairs[k] : ValueCertificate{};
    AppendInteger(text, pair.i + 1);
    text += ',';
    AppendInteger(text, pair.j + 1);
    text += ',';
    names.AppendTo(text, record, pair.i);
    text += ',';
    names.AppendTo(text, record, pair.j);
    text += ',';
    AppendRoundTrip(text, pair.r);
    text += ',';
    if (HasNearestDouble(record, k)) {
      AppendRoundTrip(text, record.nearest[k]);
    } else {
      AppendDoubleRoundTrip(text, pair.p);
    }
    text += ',';
    if (certificate.errorBound) AppendRoundTrip(text, *certificate.errorBound);
    text += certificate.certain ? ",true\n" : ",false\n";
  }
  return text;
}

}  // namespace

TextParts CsvTextParts(const SweepRecord& record, const std::optional<ResultCertificates>& certificates) {
  // About 130 KB of text a range: enough to be worth a thread's turn, few
  // enough that the first are written while the rest are made.
  constexpr std::size_t kRangeRows = 2048;
  const auto names = std::make_shared<const CsvNames>(record);
  TextParts parts;
  parts.Add(kHeader);
  // The lambda holds its own share of the names, which would otherwise die when this function
  // returns, before late ranges are made.
  parts.Add(TextsInRanges(std::make_shared<TextMaker>(), record.pairs.size(), kRangeRows,
                          [&record, &certificates, names](std::size_t begin, std::size_t end) {
                            return PairRows(record, certificates, *names, begin, end);
                          }));
  return parts;
}

std::string CsvText(const SweepRecord& record, const std::optional<ResultCertificates>& certificates) {
  return JoinedParts(CsvTextParts(record, certificates));
}

}  // namespace qalt::output
