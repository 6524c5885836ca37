#include "failure_details.h"

#include <QCoreApplication>

QStringList statusWarnings(qalt::analysis::Session& session) {
  QStringList warnings;
  for (const std::string& warning : session.Warnings()) warnings << QString::fromStdString(warning);
  return warnings;
}

QString referenceNote(const qalt::analysis::Session& session) {
  const std::optional<std::string> note = session.ReferenceNote();
  if (!note) return {};
  QString sentence = QString::fromStdString(*note);
  sentence[0] = sentence[0].toUpper();
  return sentence + QLatin1Char('.');
}

QString casesNote(const qalt::analysis::Session& session) {
  const qalt::MatrixStore& store = session.Store();
  if (!store.CasesRead || !store.CaseCount || !store.Missing) return {};
  const long long read = *store.CasesRead, used = *store.CaseCount;
  if (*store.Missing == qalt::MissingCases::Listwise) {
    return QCoreApplication::translate("StatusLine", "%1 of %2 cases used; %3 left out for missing values.")
        .arg(used)
        .arg(read)
        .arg(read - used);
  }
  if (used >= read) return QCoreApplication::translate("StatusLine", "All %1 cases used.").arg(read);
  return QCoreApplication::translate("StatusLine", "Pairwise: the smallest pair has %1 of the %2 cases.")
      .arg(used)
      .arg(read);
}
