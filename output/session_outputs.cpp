#include "output/session_outputs.h"

#include "output/anti_image_csv.h"
#include "output/csv_output.h"
#include "output/summary_text.h"

namespace qalt::output {

JsonNotes JsonNotesOf(analysis::Session& session) {
  JsonNotes notes;
  notes.certificates = session.Certificates();
  notes.warnings = session.Warnings();
  notes.failure = session.Explanation();
  notes.missing = session.Store().Missing;
  notes.factors = session.Factors();
  if (session.Polychoric()) {
    PolychoricJson polychoric{session.Polychoric(), {}, session.Chosen().polychoric->continuity};
    for (int k = 0; k < session.Store().MatrixOrder; ++k)
      polychoric.names.push_back(VariableName(session.Store(), k));
    notes.polychoric = std::move(polychoric);
  }
  return notes;
}

std::string SummaryOf(analysis::Session& session, const std::optional<std::string>& separator) {
  SummaryOptions summary;
  summary.warnings = session.Warnings();
  summary.separator = separator.value_or(session.Chosen().separator);
  summary.cases = session.Cases();
  summary.dropBelow = session.Chosen().dropBelow;
  summary.smoothing = session.Smoothing();
  // The summary shows the MSA and KMO of the sweep, not the anti-image matrices.
  summary.checks = session.Checks(false);
  summary.determinant = session.MatrixDeterminant();
  summary.factors = session.Factors();
  return SummaryText(session.Record(), session.Store(), summary);
}

namespace {

std::string AntiImageText(analysis::Session& session) {
  const Outcome<AntiImage> antiImage = session.AntiImageMatrices();
  if (!antiImage.ok()) {
    throw Error(ErrorKind::Refused,
                "Cannot compute the anti-image matrices: " + RefusalText(antiImage.refusal()));
  }
  return AntiImageCsv(session.Record(), antiImage.value());
}

}  // namespace

TextParts ProductParts(analysis::Session& session, const JsonNotes& notes) {
  TextParts parts;
  switch (session.Chosen().product) {
    case analysis::Product::Csv: return CsvTextParts(session.Record(), notes.certificates);
    case analysis::Product::Summary: parts.Add(SummaryOf(session)); break;
    case analysis::Product::AntiImageCsv: parts.Add(AntiImageText(session)); break;
    case analysis::Product::Json:
    case analysis::Product::Report:
      return JsonDocumentTextParts(
          session.Record(), [&session] { return session.Checks(true); }, notes);
  }
  return parts;
}

}  // namespace qalt::output
