#include "analysis_steps.h"

#include <cfenv>
#include <memory>
#include <utility>

#include "output/anti_image_csv.h"
#include "output/csv_output.h"
#include "output/json_output.h"
#include "output/number_text.h"
#include "output/summary_text.h"
#include "report/decimal_separator.h"
#include "stats/factors/factor_count.h"

namespace qalt::cli {

namespace {

Error Refused(const std::string& what, const Refusal& refusal) {
  return Error(ErrorKind::Refused, what + ": " + RefusalText(refusal));
}

qalt::FactorabilityRequest RequestOf(const Options& options, const MatrixStore& store,
                                     const std::optional<qalt::SmoothingNote>& smoothing) {
  qalt::FactorabilityRequest request;
  request.cases = store.CaseCount;
  request.dropBelow = options.dropBelow;
  request.smoothing = smoothing;
  return request;
}

// --factors: how many factors, from the matrix the results are computed from.
std::optional<Outcome<FactorCount>> FactorsIfAsked(const Options& options, const MatrixStore& store) {
  if (!options.factors) return std::nullopt;
  FactorCountRequest request;
  request.cases = store.CaseCount;
  request.iterations = options.iterations;
  request.seed = options.seed;
  return CountFactors(qalt::ComputedMatrix(store), request);
}

std::string Summary(const Options& options, const SweepRecord& record, const MatrixStore& store,
                    const std::optional<qalt::SmoothingNote>& smoothing,
                    const std::vector<std::string>& warnings) {
  output::SummaryOptions summary;
  summary.factors = FactorsIfAsked(options, store);
  summary.warnings = warnings;
  summary.separator = options.separator ? *options.separator : ReadUserDecimalSeparator();
  summary.cases = store.CaseCount;
  summary.dropBelow = options.dropBelow;
  summary.smoothing = smoothing;
  return output::SummaryText(record, store, summary);
}

std::string AntiImageText(const SweepRecord& record, const MatrixStore& store) {
  const Outcome<AntiImage> antiImage = AntiImageMatrices(qalt::ComputedMatrix(store));
  if (!antiImage.ok()) throw Refused("Cannot compute the anti-image matrices", antiImage.refusal());
  return output::AntiImageCsv(record, antiImage.value());
}

// `work` on a thread of its own, in this thread's floating-point
// environment, so that its results are those it would have here.
template <class Work>
auto BeginAside(Work work) {
  std::fenv_t environment;
  std::fegetenv(&environment);
  return std::async(std::launch::async, [environment, work = std::move(work)] {
    std::fesetenv(&environment);
    return work();
  });
}

}  // namespace

AheadOfSweep::AheadOfSweep(const Options& options, const MatrixStore& store,
                           const std::optional<qalt::SmoothingNote>& smoothing)
    : options_(options), store_(store), smoothing_(smoothing) {
  // Each is worth a thread: at 256 variables either costs about what the
  // sweep does.
  if (options.format == OutputFormat::Json) {
    checks_ = BeginAside(
        [this] { return qalt::ComputeFactorability(store_, RequestOf(options_, store_, smoothing_)); });
  }
  if (options.format == OutputFormat::Json || options.format == OutputFormat::Csv) {
    inverse_ = WholeInverse::ForSweep(store_, options_.engine);
    enclosures_ = BeginAside(
        [this] { return inverse_ ? EncloseExactResults(store_, *inverse_) : EncloseExactResults(store_); });
  }
}

qalt::Factorability AheadOfSweep::TakeChecks() {
  if (checks_.valid()) return checks_.get();
  return qalt::ComputeFactorability(store_, RequestOf(options_, store_, smoothing_));
}

ResultCertificates AheadOfSweep::Certify(const SweepRecord& record) {
  if (enclosures_.valid()) return CertifyResults(store_, record, options_.engine, enclosures_.get());
  return CertifyResults(store_, record, options_.engine);
}

void ApplyCaseCount(const Options& options, MatrixStore& store) {
  if (!options.cases) return;
  if (store.CaseCount && *store.CaseCount != *options.cases) {
    throw Error(ErrorKind::Usage, "--n " + std::to_string(*options.cases) + " does not agree with the " +
                                      std::to_string(*store.CaseCount) + " cases of the data");
  }
  store.CaseCount = options.cases;
}

SmoothingStep SmoothIfAsked(const Options& options, MatrixStore& store) {
  SmoothingStep step;
  if (!options.smooth) return step;
  const Outcome<qalt::SmoothingNote> smoothed = qalt::SmoothStore(store);
  if (smoothed.ok()) {
    step.note = smoothed.value();
  } else {
    step.failure = Refused("Cannot smooth the matrix", smoothed.refusal());
  }
  return step;
}

std::string SmoothingNotice(const Options& options, const std::optional<qalt::SmoothingNote>& note) {
  const bool saysItself = options.format == OutputFormat::Json || options.format == OutputFormat::Summary;
  if (saysItself || !note || !note->Changed()) return "";
  const std::string tolerance = output::RoundTripText(note->tolerance);
  const std::string iterations = std::to_string(note->iterations);
  return "qalt-report: the results are computed from the smoothed matrix, the nearest correlation matrix (" +
         (note->converged ? "tolerance " + tolerance + ", " + iterations + " iterations"
                          : "tolerance " + tolerance + " not met after " + iterations + " iterations") +
         "); the largest change is " + output::SignificantText(note->maxChange, 6) + ", at (" +
         std::to_string(note->row + 1) + ", " + std::to_string(note->column + 1) + ")\n";
}

output::TextParts DataParts(const Options& options, const SweepRecord& record, const MatrixStore& store,
                            const std::optional<qalt::SmoothingNote>& smoothing,
                            const output::JsonNotes& notes, AheadOfSweep& ahead) {
  output::TextParts parts;
  switch (options.format) {
    case OutputFormat::Csv: return output::CsvTextParts(record, notes.certificates);
    case OutputFormat::Summary: parts.Add(Summary(options, record, store, smoothing, notes.warnings)); break;
    case OutputFormat::AntiImageCsv: parts.Add(AntiImageText(record, store)); break;
    case OutputFormat::Json:
    case OutputFormat::Text:
      if (options.factors) {
        // The notes with the count, kept as long as the parts that read them.
        auto withFactors = std::make_shared<output::JsonNotes>(notes);
        withFactors->factors = FactorsIfAsked(options, store);
        output::TextParts document = output::JsonDocumentTextParts(
            record, [&ahead] { return ahead.TakeChecks(); }, *withFactors);
        document.Keep(std::move(withFactors));
        return document;
      }
      return output::JsonDocumentTextParts(
          record, [&ahead] { return ahead.TakeChecks(); }, notes);
  }
  return parts;
}

bool NeedsCertificates(const Options& options, const SweepRecord& record, bool surelySound) {
  switch (options.format) {
    case OutputFormat::Json:
    case OutputFormat::Csv: return true;
    case OutputFormat::Text: return !record.failure && !surelySound;
    case OutputFormat::Summary:
    case OutputFormat::AntiImageCsv: break;
  }
  return false;
}

}  // namespace qalt::cli
