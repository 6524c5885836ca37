#include "analysis_steps.h"

#include "report/decimal_separator.h"
#include "report/number_text.h"

namespace qalt::cli {

namespace {

analysis::Product ProductOf(OutputFormat format) {
  switch (format) {
    case OutputFormat::Text: break;
    case OutputFormat::Json: return analysis::Product::Json;
    case OutputFormat::Csv: return analysis::Product::Csv;
    case OutputFormat::Summary: return analysis::Product::Summary;
    case OutputFormat::AntiImageCsv: return analysis::Product::AntiImageCsv;
  }
  return analysis::Product::Report;
}

}  // namespace

analysis::Choices ChoicesOf(const Options& options) {
  analysis::Choices choices;
  choices.product = ProductOf(options.format);
  choices.engine = options.engine;
  choices.cases = options.cases;
  choices.casesName = "--n";
  choices.smooth = options.smooth;
  choices.dropBelow = options.dropBelow;
  choices.separator = options.separator ? *options.separator : ReadUserDecimalSeparator();
  choices.keepValues = options.heatmapPath.has_value();
  if (options.factors) {
    FactorCountRequest factors;
    factors.iterations = options.iterations;
    factors.seed = options.seed;
    choices.factors = factors;
  }
  if (options.data.method == CorrelationMethod::Polychoric)
    choices.polychoric = PolychoricOptions{options.data.pairwise, options.data.continuity, 0};
  return choices;
}

std::string SmoothingNotice(const Options& options, const std::optional<SmoothingNote>& note) {
  const bool saysItself = options.format == OutputFormat::Json || options.format == OutputFormat::Summary;
  if (saysItself || !note || !note->Changed()) return "";
  const std::string tolerance = RoundTripText(note->tolerance);
  const std::string iterations = std::to_string(note->iterations);
  return "qalt-report: the results are computed from the smoothed matrix, the nearest correlation matrix (" +
         (note->converged ? "tolerance " + tolerance + ", " + iterations + " iterations"
                          : "tolerance " + tolerance + " not met after " + iterations + " iterations") +
         "); the largest change is " + SignificantText(note->maxChange, 6) + ", at (" +
         std::to_string(note->row + 1) + ", " + std::to_string(note->column + 1) + ")\n";
}

}  // namespace qalt::cli
