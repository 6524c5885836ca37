#pragma once
// The steps of qalt-report that serve the factorability checks: the number
// of cases, smoothing, and the outputs that show the checks.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "options.h"
#include "output/json_output.h"
#include "output/text_parts.h"
#include "stats/certify.h"
#include "stats/factorability.h"
#include "stats/sweep.h"

namespace qalt::cli {

// --n becomes the store's number of cases. Raw data bring their own count,
// and --n must then agree with it; throws an Error when it does not.
void ApplyCaseCount(const Options& options, MatrixStore& store);

struct SmoothingStep {
  std::optional<qalt::SmoothingNote> note;  // what --smooth did
  std::optional<Error> failure;             // smoothing refused: the matrix stays as read
};

// With --smooth, a matrix that is not a positive definite correlation
// matrix is replaced by the nearest one; nothing happens without it.
SmoothingStep SmoothIfAsked(const Options& options, MatrixStore& store);

// For the formats that cannot say so themselves (the report, the CSVs): the
// line for standard error that says the results are the smoothed matrix's.
// Empty when nothing was smoothed or the format says it.
std::string SmoothingNotice(const Options& options, const std::optional<qalt::SmoothingNote>& note);

// What the chosen output needs of the matrix alone, begun on threads of its
// own before the sweep so that it runs beside it: the factorability checks
// json writes, and the enclosures of the exact results that json's and
// csv's certificates come from. The double inverse that the enclosures
// start from is the fast engine's too: it is formed here, before the
// threads begin, and lent to the sweep (Inverse). The store must not change
// while it lives; it waits for its threads when it goes.
class AheadOfSweep {
 public:
  AheadOfSweep(const Options& options, const MatrixStore& store,
               const std::optional<qalt::SmoothingNote>& smoothing);
  AheadOfSweep(const AheadOfSweep&) = delete;
  AheadOfSweep& operator=(const AheadOfSweep&) = delete;

  // json's checks: those begun, else computed now. Rethrows what computing
  // them threw.
  qalt::Factorability TakeChecks();
  // The certificates of `record`'s values (CertifyResults), from the
  // enclosures begun where there are any.
  ResultCertificates Certify(const SweepRecord& record);
  // The inverse formed for the sweep's engine and the enclosures together;
  // nothing where the sweep forms none or no enclosures are wanted.
  const WholeInverse* Inverse() const { return inverse_.get(); }

 private:
  const Options& options_;
  const MatrixStore& store_;
  std::optional<qalt::SmoothingNote> smoothing_;
  std::unique_ptr<const WholeInverse> inverse_;  // read by the enclosures' thread: outlives it
  std::future<qalt::Factorability> checks_;
  std::future<std::optional<ExactEnclosures>> enclosures_;
};

// The bytes of --format json, csv, summary or anti-image-csv for the sweep
// `record` of `store`, in consecutive parts, json's and csv's still in the
// making on threads; json and csv with what `notes` say of it, json with the
// checks of `ahead`. Throws an Error when the anti-image matrices that
// anti-image-csv consists of are refused.
output::TextParts DataParts(const Options& options, const SweepRecord& record, const MatrixStore& store,
                            const std::optional<qalt::SmoothingNote>& smoothing,
                            const output::JsonNotes& notes, AheadOfSweep& ahead);

// Whether the output chosen needs the certificates of the values: json and
// csv write them, and the text report warns of values that are not certain
// after a run that succeeded on a matrix not `surelySound`
// (SurelyProperCorrelationMatrix): CertifyResults costs one more inverse,
// which a sound matrix's report is spared.
bool NeedsCertificates(const Options& options, const SweepRecord& record, bool surelySound);

}  // namespace qalt::cli
