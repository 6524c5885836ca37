// Export in the Analysis view: the summary as UTF-8 text, the heatmap as SVG
// or PNG, or the sweep as JSON, to a file picked in a save dialog whose
// chosen filter says which.

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <stdexcept>

#include "analysis_view.h"
#include "background_task.h"
#include "core/error.h"
#include "file_dialogs.h"
#include "heatmap_widget.h"
#include "output/atomic_file.h"
#include "output/json_output.h"
#include "output/record_names.h"
#include "output/session_outputs.h"
#include "output/svg_heatmap.h"
#include "tform1.h"
#include "warning_bar.h"

namespace {

const char* const exportDialogTitle = QT_TRANSLATE_NOOP("AnalysisExport", "Export the analysis");
const char* const exportFolderName = "Result";
// The name of the input file without its extension, kept on the dialog for
// the proposals while it runs.
const char* const proposalStemProperty = "qaltProposalStem";

enum class ExportKind { Summary, HeatmapSvg, HeatmapPng, Json, ScreeSvg, ScreePng };

struct ExportFormat {
  ExportKind kind;
  const char* filter;
  const char* suffix;
  const char* nameEnding;  // after the input file's name without its extension
};

// clang-format off
constexpr std::array<ExportFormat, 6> exportFormats{{
    {ExportKind::Summary,    QT_TRANSLATE_NOOP("AnalysisExport", "Summary text (*.txt)"),   "txt",  "-summary.txt"},
    {ExportKind::HeatmapSvg, QT_TRANSLATE_NOOP("AnalysisExport", "Heatmap SVG (*.svg)"),    "svg",  "-heatmap.svg"},
    {ExportKind::HeatmapPng, QT_TRANSLATE_NOOP("AnalysisExport", "Heatmap PNG (*.png)"),    "png",  "-heatmap.png"},
    {ExportKind::Json,       QT_TRANSLATE_NOOP("AnalysisExport", "JSON (*.json)"),          "json", ".json"},
    {ExportKind::ScreeSvg,   QT_TRANSLATE_NOOP("AnalysisExport", "Scree plot SVG (*.svg)"), "svg",  "-scree.svg"},
    {ExportKind::ScreePng,   QT_TRANSLATE_NOOP("AnalysisExport", "Scree plot PNG (*.png)"), "png",  "-scree.png"},
}};
// clang-format on

QString translated(const char* text) { return QCoreApplication::translate("AnalysisExport", text); }

const ExportFormat& formatOfFilter(const QString& filter) {
  for (const ExportFormat& format : exportFormats)
    if (filter == translated(format.filter)) return format;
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
  dialog->setWindowTitle(translated(exportDialogTitle));
  QStringList filters;
  for (const ExportFormat& format : exportFormats) filters << translated(format.filter);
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
    throw std::runtime_error(
        translated(QT_TRANSLATE_NOOP("AnalysisExport", "Cannot encode the heatmap as PNG: %1"))
            .arg(writer.errorString())
            .toStdString());
  return bytes.toStdString();
}

// The bytes of the chosen export. JSON's certificates and checks may take a
// while: computed off the window's thread.
std::string exportBytes(ExportKind kind, const AnalysisView& view, qalt::analysis::Session& session,
                        QWidget& window) {
  const qalt::SweepRecord& record = session.Record();
  switch (kind) {
    case ExportKind::Summary: return view.summaryText().toStdString();
    case ExportKind::HeatmapSvg: return qalt::output::HeatmapSvg(record, session.Store().InputFileName);
    // At the size its SVG has, so that both pictures match, as far as the
    // caption and the order allow.
    case ExportKind::HeatmapPng: return pngBytes(view.heatmap->renderImage(view.heatmap->pictureSize()));
    case ExportKind::ScreeSvg:
    case ExportKind::ScreePng: {
      const QByteArray& svg = view.screeSvg();
      if (svg.isEmpty()) {
        throw qalt::Error(
            qalt::ErrorKind::Refused,
            translated(QT_TRANSLATE_NOOP(
                           "AnalysisExport",
                           "There is no scree plot: tick \"Number of factors\" in the Analysis view first"))
                .toStdString());
      }
      if (kind == ExportKind::ScreeSvg) return svg.toStdString();
      QSvgRenderer renderer(svg);
      QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      QPainter painter(&image);
      renderer.render(&painter);
      painter.end();
      return pngBytes(image);
    }
    case ExportKind::Json: {
      std::string bytes;
      RunInBackground(window, [&] {
        const qalt::output::JsonNotes notes = qalt::output::JsonNotesOf(session);
        bytes = qalt::output::JsonDocument(record, session.Checks(true), notes);
      });
      return bytes;
    }
  }
  return {};
}

}  // namespace

void TForm1::exportAnalysis() {
  if (!analysisView->record() || !m_session) return;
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
  const std::shared_ptr<qalt::analysis::Session> session = m_session;
  setReportRunning(true);
  std::string bytes;
  try {
    bytes = exportBytes(kind, *analysisView, *session, *this);
  } catch (...) {
    setReportRunning(false);
    throw;
  }
  setReportRunning(false);
  qalt::output::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes,
                                    qalt::output::UnwritableFolder::OverwriteInPlace);
}
