// The Open command: pick a correlation-matrix file, show its text, read it
// into the matrix store and build the report in the result view.

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVariant>

#include "command_scopes.h"
#include "data_view_file.h"
#include "file_dialogs.h"
#include "file_names.h"
#include "report/report_writer.h"
#include "stats/sweep_record.h"
#include "tform1.h"

namespace {

// The "c" after "файл" is the Latin letter: the title users know, kept exactly.
const char* const openDialogTitle = "Открыть файл c корреляционной матрицей (*.txt)";
const char* const dataFolderName = "Data";
// The dialog keeps the last chosen file between runs, as a property of its
// own, so that the next run proposes it again.
const char* const chosenFileProperty = "qaltChosenFile";

// The result view as the report writer's list of lines.
class PlainTextLines final : public qalt::LineView {
 public:
  explicit PlainTextLines(QPlainTextEdit& view) : m_view(view) {}
  void Clear() override { m_view.clear(); }
  void Append(const std::string& line) override { m_view.appendPlainText(QString::fromStdString(line)); }

 private:
  QPlainTextEdit& m_view;
};

void prepareOpenDialog(QFileDialog& dialog, const QString& initialFolder) {
  dialog.setWindowTitle(QString::fromUtf8(openDialogTitle));
  dialog.setDirectory(initialFolder);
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
  // Painted now: the computation that follows keeps the event loop, and with
  // it any scheduled repaint, waiting until the command ends.
  view.repaint();
}

// `sweep` records the values as the report takes them, for the Analysis view.
void buildReport(QPlainTextEdit& view, const qalt::MatrixStore& store, const std::string& decimalSeparator,
                 qalt::SweepRecorder& sweep) {
  const UpdateBracket bracket(view);
  PlainTextLines lines(view);
  qalt::WriteReport(store, lines, decimalSeparator, qalt::kDefaultEngine, &sweep);
}

}  // namespace

void TForm1::miOpenClick() {
  runOpen([this] {
    const QString dataFolder = applicationFolder() + QString::fromUtf8(dataFolderName);
    prepareOpenDialog(*OpenDialog1, initialFolder(dataFolder, FolderUse::Reading));
    if (runFileDialog(runDialog, *OpenDialog1)) readChosenFile(takeChosenFile(*OpenDialog1));
  });
}

void TForm1::openFileFromCommandLine(const QString& path) {
  runOpen([this, &path] {
    const QString chosen = QFileInfo(path).absoluteFilePath();
    OpenDialog1->setProperty(chosenFileProperty, chosen);
    readChosenFile(chosen);
  });
}

void TForm1::openFileFromCommandLineLater(const QString& path) {
  QTimer::singleShot(0, this, [this, path] { runCommand([this, &path] { openFileFromCommandLine(path); }); });
}

void TForm1::runOpen(const std::function<void()>& steps) {
  ScopedCursor busy(Qt::WaitCursor);
  m_openRunning = true;
  updateActions();
  try {
    steps();
  } catch (...) {
    // The failure goes on to the error report; the views stay out of reach
    // until a later run ends, and Save keeps what it had.
    m_openRunning = false;
    m_resultOffered = false;
    updateActions();
    throw;
  }
  busy.restore();
  m_openRunning = false;
  m_resultOffered = true;
  m_resultSavable = true;
  updateActions();
}

void TForm1::readChosenFile(const QString& chosen) {
  const std::string path = QFile::encodeName(chosen).toStdString();
  forgetSweep();
  bringToFront(meData);
  updateActions();
  loadDataView(*meData, path);
  store.InputFileName = qalt::NamePart(chosen.toStdString());
  qalt::LoadMatrixFile(path, store);
  qalt::SweepRecorder sweep(store);
  buildReport(*meResult, store, decimalSeparator, sweep);
  keepSweep(std::move(sweep).Finish(std::nullopt));
}
