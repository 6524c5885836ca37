#pragma once
// The sweep as a JSON document (UTF-8, one pair per line), for scripts.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/explanation.h"
#include "matrix/matrix_store.h"
#include "output/polychoric_json.h"
#include "output/text_parts.h"
#include "stats/certify.h"
#include "stats/factorability.h"
#include "stats/sweep.h"

namespace qalt::output {

// What the document says of a record beyond its values, found by a caller
// that has the matrix.
struct JsonNotes {
  // Of the record's values; nothing leaves every error_bound null and every
  // certain false.
  std::optional<ResultCertificates> certificates;
  std::vector<std::string> warnings;     // DoubtfulResultWarnings
  analysis::FailureExplanation failure;  // of record.failure, when the matrix explains it
  // How missing values left cases out of a matrix computed from raw data;
  // nothing for a matrix read.
  std::optional<MissingCases> missing;
  // The estimate of a polychoric matrix, whose members follow "missing".
  std::optional<PolychoricJson> polychoric;
  // How many factors (--factors): the member "factors" after the checks;
  // none, no such member.
  std::optional<Outcome<FactorCount>> factors;
};

// {"schema", "order", "n", "missing", "variables", "pairs", "sum_r2", "sum_r2_p2",
// "kmo", "kmo_error_bound", "kmo_certain", "msa", the members of
// WriteFactorabilityMembers, "reference_pairs", "warnings", "error"}: variables are labelled from 1
// (the report's labels) and named as the record names them, the failed pair
// is also given by its indices from 0. Numbers are DoubleRoundTripText (r is
// a double already). Checks not computed are null; "n" is the checks' number
// of cases, else the record's.
std::string JsonDocument(const SweepRecord& record, const Factorability& checks = {},
                         const JsonNotes& notes = {});

// The same document in consecutive parts, for a writer that takes them in
// turn: the anti-image matrices, most of a large document, come as parts of
// their own and are never copied into one text.
std::vector<std::string> JsonDocumentParts(const SweepRecord& record, const Factorability& checks = {},
                                           const JsonNotes& notes = {});

// The same parts, the long ones still being made on threads of their own,
// for a writer that takes each as it is made; the pairs are begun before
// `takeChecks` is called, which may wait for checks still being computed.
// `record` and `notes` must outlive the parts; the checks are kept with them.
TextParts JsonDocumentTextParts(const SweepRecord& record, const std::function<Factorability()>& takeChecks,
                                const JsonNotes& notes);

// `text` as a JSON string: quotes, backslashes and control characters
// escaped, every other byte as it is.
std::string JsonQuoted(std::string_view text);

}  // namespace qalt::output
