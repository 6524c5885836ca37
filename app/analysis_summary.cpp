#include "analysis_summary.h"

#include "output/summary_text.h"

QString AnalysisSummary(const qalt::SweepRecord& record, const qalt::MatrixStore& store,
                        const std::string& separator, std::optional<std::int64_t> cases,
                        const QStringList& warnings) {
  qalt::output::SummaryOptions options;
  options.separator = separator;
  options.cases = cases;
  for (const QString& warning : warnings) options.warnings.push_back(warning.toStdString());
  // The summary falls back on the record's number of cases; the field's
  // number replaces it, and an empty field leaves none.
  qalt::SweepRecord typed = record;
  typed.cases = cases;
  return QString::fromStdString(qalt::output::SummaryText(typed, store, options));
}

qalt::Factorability AnalysisChecks(const qalt::MatrixStore& store, std::optional<std::int64_t> cases) {
  qalt::FactorabilityRequest request;
  request.cases = cases;
  return qalt::ComputeFactorability(store, request);
}
