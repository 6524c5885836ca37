#include "failure_details.h"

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
