#pragma once
// The sweep as comma-separated values: a header row, then one row per pair.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/text_parts.h"
#include "stats/certify.h"
#include "stats/sweep.h"

namespace qalt::output {

// "row,column,row_name,column_name,r,partial,error_bound,certain" and a row
// per pair done, in sweep order: labels from 1, the variables' names as
// CsvField, r as RoundTripText and the partial correlation as
// DoubleRoundTripText (full stop, never a comma), the pair's certificate
// (an empty error_bound when there is none; "true" or "false"), lines ending
// in LF. Without certificates every error_bound is empty and every certain
// false.
std::string CsvText(const SweepRecord& record,
                    const std::optional<ResultCertificates>& certificates = std::nullopt);
// The same text in parts, the rows of a large record made on threads of
// their own for a writer that takes each part as it is made. `record` and
// `certificates` must outlive the parts.
TextParts CsvTextParts(const SweepRecord& record,
                       const std::optional<ResultCertificates>& certificates = std::nullopt);

// `text` as one field (RFC 4180): as it is, or in double quotes with every
// quote doubled when it holds a comma, a quote, CR or LF.
std::string CsvField(std::string_view text);

// The variables' names as CsvField gives them, each formed once for an
// output that names it on many lines.
class CsvNames {
 public:
  explicit CsvNames(const SweepRecord& record);
  // Variable k's field (k from 0); from `record` for one beyond its order.
  std::string Of(const SweepRecord& record, int k) const;
  void AppendTo(std::string& out, const SweepRecord& record, int k) const {
    const auto index = static_cast<std::size_t>(k);
    if (k >= 0 && index < fields_.size()) {
      out += fields_[index];
    } else {
      out += Of(record, k);
    }
  }
  std::size_t LongestSize() const { return longest_; }

 private:
  std::vector<std::string> fields_;
  std::size_t longest_ = 0;
};

}  // namespace qalt::output
