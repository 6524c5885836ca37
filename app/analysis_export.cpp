// Export in the Analysis view: the summary as UTF-8 text, the heatmap as SVG
// or PNG, or the sweep as JSON, to a file picked in a save dialog whose
// chosen filter says which.

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "analysis_summary.h"
#include "analysis_view.h"
#include "file_dialogs.h"
#include "heatmap_widget.h"
#include "output/atomic_file.h"
#include "output/json_output.h"
#include "output/record_names.h"
#include "output/svg_heatmap.h"
#include "stats/certify.h"
#include "tform1.h"
#include "warning_bar.h"

namespace {

const char* const exportDialogTitle = "Export the analysis";
const char* const exportFolderName = "Result";
// The name of the input file without its extension, kept on the dialog for
// the proposals while it runs.
const char* const proposalStemProperty = "qaltProposalStem";

enum class ExportKind { Summary, HeatmapSvg, HeatmapPng, Json };

struct ExportFormat {
  ExportKind kind;
  const char* filter;
  const char* suffix;
  const char* nameEnding;  // after the input file's name without its extension
};

// clang-format off
constexpr std::array<ExportFormat, 4> exportFormats{{
    {ExportKind::Summary,    "Summary text (*.txt)", "txt",  "-summary.txt"},
    {ExportKind::HeatmapSvg, "Heatmap SVG (*.svg)",  "svg",  "-heatmap.svg"},
    {ExportKind::HeatmapPng, "Heatmap PNG (*.png)",  "png",  "-heatmap.png"},
    {ExportKind::Json,       "JSON (*.json)",        "json", ".json"},
}};
// clang-format on

const ExportFormat& formatOfFilter(const QString& filter) {
  for (const ExportFormat& format : exportFormats)
    if (filter == QString::fromUtf8(format.filter)) return format;
  return exportFormats[0];
}

// The input file's name up to its last ".".
QString proposalStem(const std::string& inputFileName) {
  return QString::fromStdString(inputFileName.substr(0, inputFileName.rfind('.')));
}

QString proposedName(const QFileDialog& dialog, const ExportFormat& format) {
  return dialog.property(proposalStemProperty).toString() + QString::fromUtf8(format.nameEnding);
}

// Whether `name` is one of the proposals, whatever its extension: the dialog
// itself gives the typed name the chosen filter's extension.
bool isProposal(const QFileDialog& dialog, const QString& name) {
  const QString base = QFileInfo(name).completeBaseName();
  return std::any_of(exportFormats.begin(), exportFormats.end(), [&](const ExportFormat& format) {
    return base == QFileInfo(proposedName(dialog, format)).completeBaseName();
  });
}

// Another filter chosen: its suffix for a name typed without one, and its
// proposal in place of the previous one, unless the user typed a name.
void followFilter(QFileDialog& dialog, const QString& filter) {
  const ExportFormat& format = formatOfFilter(filter);
  const QString current = QFileInfo(dialog.selectedFiles().value(0)).fileName();
  dialog.setDefaultSuffix(QString::fromUtf8(format.suffix));
  if (isProposal(dialog, current)) dialog.selectFile(proposedName(dialog, format));
}

QFileDialog* newExportDialog(QWidget* parent, const QString& initialFolder) {
  auto* dialog = new QFileDialog(parent);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setWindowTitle(QString::fromUtf8(exportDialogTitle));
  QStringList filters;
  for (const ExportFormat& format : exportFormats) filters << QString::fromUtf8(format.filter);
  dialog->setNameFilters(filters);
  dialog->setDefaultSuffix(QString::fromUtf8(exportFormats[0].suffix));
  dialog->setDirectory(initialFolder);
  QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                   [dialog](const QString& filter) { followFilter(*dialog, filter); });
  return dialog;
}

std::string pngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  if (!writer.write(image))
    throw std::runtime_error("Cannot encode the heatmap as PNG: " + writer.errorString().toStdString());
  return bytes.toStdString();
}

// The heatmap at the size its SVG has, so that both pictures match.
QSize heatmapPictureSize(const qalt::SweepRecord& record) {
  std::vector<std::string> labels;
  for (int k = 0; k < record.order; ++k)
    labels.push_back(qalt::output::AxisLabel(qalt::output::NameOf(record, k)));
  const qalt::output::HeatmapLayout layout = qalt::output::LayoutHeatmap(labels);
  return {layout.width, layout.height};
}

// The notes qalt-report writes beside the values: their certificates and the
// run's warnings (the failure has none: only a whole report is analysed).
qalt::output::JsonNotes jsonNotes(const qalt::MatrixStore& store, const qalt::SweepRecord& record,
                                  qalt::Engine engine, const QStringList& warnings) {
  qalt::output::JsonNotes notes;
  notes.certificates = qalt::CertifyResults(store, record, engine);
  notes.missing = store.Missing;
  for (const QString& warning : warnings) notes.warnings.push_back(warning.toStdString());
  return notes;
}

std::string exportBytes(ExportKind kind, const AnalysisView& view, const qalt::MatrixStore& store,
                        const qalt::output::JsonNotes& notes) {
  // What the view shows: the record with the number of cases as typed.
  qalt::SweepRecord record = *view.record();
  record.cases = view.cases();
  switch (kind) {
    case ExportKind::Summary: return view.summaryText().toStdString();
    case ExportKind::HeatmapSvg: return qalt::output::HeatmapSvg(record, store.InputFileName);
    case ExportKind::HeatmapPng: return pngBytes(view.heatmap->renderImage(heatmapPictureSize(record)));
    case ExportKind::Json:
      return qalt::output::JsonDocument(record, AnalysisChecks(store, record.cases), notes);
  }
  return {};
}

}  // namespace

void TForm1::exportAnalysis() {
  if (!analysisView->record()) return;
  if (!m_exportDialog) {
    const QString folder = applicationFolder() + QString::fromUtf8(exportFolderName);
    m_exportDialog = newExportDialog(this, initialFolder(folder, FolderUse::Writing));
  }
  QFileDialog& dialog = *m_exportDialog;
  dialog.setProperty(proposalStemProperty, proposalStem(store.InputFileName));
  dialog.selectFile(proposedName(dialog, formatOfFilter(dialog.selectedNameFilter())));
  if (!runDialog(dialog)) return;
  const QString path = dialog.selectedFiles().value(0);
  const ExportKind kind = formatOfFilter(dialog.selectedNameFilter()).kind;
  // Encoded before any file is touched. The dialog has asked before
  // replacing a file, so a folder that takes no new file has it overwritten
  // in place, as Save does.
  const qalt::output::JsonNotes notes =
      kind == ExportKind::Json
          ? jsonNotes(store, *analysisView->record(), reportEngine, warningBar->warnings())
          : qalt::output::JsonNotes{};
  const std::string bytes = exportBytes(kind, *analysisView, store, notes);
  qalt::output::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes,
                                    qalt::output::UnwritableFolder::OverwriteInPlace);
}
