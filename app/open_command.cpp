// The Open command: pick a correlation-matrix file, show its text, read it
// into the matrix store and build the report in the result view.

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVariant>

#include "background_report.h"
#include "command_scopes.h"
#include "core/error.h"
#include "data_view_file.h"
#include "failure_details.h"
#include "file_dialogs.h"
#include "file_names.h"
#include "open_filters.h"
#include "raw_data_hint.h"
#include "stats/cancellation.h"
#include "tform1.h"

namespace {

// The "c" after "файл" is the Latin letter: the title users know, kept exactly.
const char* const openDialogTitle = "Открыть файл c корреляционной матрицей (*.txt)";
const char* const dataFolderName = "Data";
// The dialog keeps the last chosen file between runs, as a property of its
// own, so that the next run proposes it again.
const char* const chosenFileProperty = "qaltChosenFile";

void prepareOpenDialog(QFileDialog& dialog, const QString& initialFolder) {
  dialog.setWindowTitle(QString::fromUtf8(openDialogTitle));
  dialog.setDirectory(initialFolder);
  // Every run starts on the default filter: a data table read as a matrix
  // fails, but a matrix read as data would give a plausible wrong report.
  dialog.selectNameFilter(openDialogFilters().constFirst());
  matchNamesIgnoringCase(dialog);
  // A full path wins over the initial folder: the dialog opens where the
  // last chosen file lies and proposes it.
  const QString lastChosen = dialog.property(chosenFileProperty).toString();
  if (!lastChosen.isEmpty()) dialog.selectFile(lastChosen);
}

// The dialog runs with the normal cursor; the busy cursor set before it
// returns when it closes.
bool runFileDialog(const std::function<bool(QFileDialog&)>& run, QFileDialog& dialog) {
  const ScopedCursor normal(Qt::ArrowCursor);
  return run(dialog);
}

// The chosen file's full path, remembered for the next run.
QString takeChosenFile(QFileDialog& dialog) {
  const QString chosen = dialog.selectedFiles().value(0);
  dialog.setProperty(chosenFileProperty, chosen);
  return chosen;
}

void loadDataView(QPlainTextEdit& view, const std::string& path) {
  {
    const UpdateBracket bracket(view);
    view.clear();
    view.setPlainText(QString::fromStdString(qalt::DataViewText(qalt::ReadDataViewBytes(path))));
  }
  // Painted now, before the report is started.
  view.repaint();
}

}  // namespace

void TForm1::miOpenClick() {
  // Asked before anything changes: going back leaves the window as it was.
  if (!mayLoseEdits(EditsAtRisk::ByOpen)) return;
  runOpen([this] {
    const QString dataFolder = applicationFolder() + QString::fromUtf8(dataFolderName);
    prepareOpenDialog(*OpenDialog1, initialFolder(dataFolder, FolderUse::Reading));
    if (runFileDialog(runDialog, *OpenDialog1)) {
      readChosenFile(takeChosenFile(*OpenDialog1), inputFormatForFilter(OpenDialog1->selectedNameFilter()));
    }
  });
}

void TForm1::openFileFromCommandLine(const QString& path) {
  runOpen([this, &path] {
    const QString chosen = QFileInfo(path).absoluteFilePath();
    OpenDialog1->setProperty(chosenFileProperty, chosen);
    readChosenFile(chosen, qalt::InputFormat::Guess);
  });
}

void TForm1::openFileFromCommandLineLater(const QString& path) {
  QTimer::singleShot(0, this, [this, path] { runCommand([this, &path] { openFileFromCommandLine(path); }); });
}

void TForm1::runOpen(const std::function<void()>& steps) {
  // The event loop runs while the report is computed; no second run starts.
  if (m_openRunning) return;
  ScopedCursor busy(Qt::WaitCursor);
  m_openRunning = true;
  updateActions();
  try {
    steps();
  } catch (const qalt::Cancelled&) {
    // The user stopped it: as a failure at that point, without an error report.
    endFailedOpen();
    return;
  } catch (...) {
    // The failure goes on to the error report.
    endFailedOpen();
    throw;
  }
  busy.restore();
  m_openRunning = false;
  m_resultOffered = true;
  m_resultSavable = true;
  updateActions();
}

void TForm1::endFailedOpen() {
  m_openRunning = false;
  m_resultOffered = false;
  updateActions();
}

void TForm1::readChosenFile(const QString& chosen, qalt::InputFormat format) {
  const std::string path = QFile::encodeName(chosen).toStdString();
  forgetSweep();
  bringToFront(meData);
  updateActions();
  // The warnings were about the report this run replaces.
  showWarnings({});
  showNote({});
  loadDataView(*meData, path);
  store.InputFileName = qalt::NamePart(chosen.toStdString());
  loadInputWithHint(path, format, store);
  buildReport();
}

// The analysis of the file read, as qalt-report makes it of the same file.
qalt::analysis::Choices TForm1::analysisChoices() const {
  qalt::analysis::Choices choices;
  choices.product = qalt::analysis::Product::Report;
  choices.engine = reportEngine;
  choices.casesName = "The number of cases";
  choices.separator = decimalSeparator;
  // The Analysis view's heatmap reads the values.
  choices.keepValues = true;
  return choices;
}

// A failure of the arithmetic leaves with its explanation; a report built
// shows the warnings about it.
void TForm1::buildReport() {
  const UpdateBracket bracket(*meResult);
  const WrittenByTheProgram written(*meResult);
  setReportRunning(true);
  auto session = std::make_shared<qalt::analysis::Session>(store, analysisChoices());
  try {
    BuildReportInBackground(*meResult, session, *this);
  } catch (...) {
    setReportRunning(false);
    throw;
  }
  setReportRunning(false);
  showWarnings(statusWarnings(*session));
  showNote(referenceNote(*session));
  keepSession(std::move(session));
}

void TForm1::setReportRunning(bool running) {
  m_reportRunning = running;
  // Keys typed meanwhile must not edit what the user sees or saves later.
  meData->setReadOnly(running);
  meResult->setReadOnly(running);
  updateActions();
}
