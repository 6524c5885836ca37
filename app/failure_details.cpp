#include "failure_details.h"

#include "output/explanation.h"
#include "output/reference_note.h"
#include "stats/certify.h"
#include "stats/diagnosis.h"

qalt::Error explainedFailure(const qalt::MatrixStore& store, const qalt::SweepRecord& failed) {
  if (!failed.failure) return qalt::FloatInvalidError();  // not reached: only a failed sweep comes here
  return qalt::output::ExplainedFailure(store, *failed.failure, failed.failedPair);
}

QStringList resultWarnings(const qalt::MatrixStore& store, const qalt::SweepRecord& record,
                           qalt::Engine engine) {
  QStringList warnings;
  // A sound matrix from enough cases needs no diagnosis, which costs more
  // than the report, and no certificates.
  if (record.failure) return warnings;
  if (qalt::SurelyProperCorrelationMatrix(store) && !qalt::output::TooFewCases(store)) return warnings;
  const qalt::output::UncertainValues uncertain =
      qalt::output::UncertainValuesOf(record, qalt::CertifyResults(store, record, engine));
  for (const std::string& warning : qalt::output::DoubtfulResultWarnings(store, record, uncertain))
    warnings << QString::fromStdString(warning);
  return warnings;
}

QString referenceNote(const qalt::MatrixStore& store, const qalt::SweepRecord& record) {
  const long long order = store.MatrixOrder;
  const std::optional<std::string> note =
      qalt::output::SlowReferenceNote(record.reference, order < 2 ? 0 : order * (order - 1) / 2);
  if (!note) return {};
  QString sentence = QString::fromStdString(*note);
  sentence[0] = sentence[0].toUpper();
  return sentence + QLatin1Char('.');
}
