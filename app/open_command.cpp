// The Open command: pick a correlation-matrix file, show its text, read it
// into the matrix store and build the report in the result view.

#include <QAction>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "background_report.h"
#include "background_task.h"
#include "command_scopes.h"
#include "core/error.h"
#include "data_options_dialog.h"
#include "data_view_file.h"
#include "failure_details.h"
#include "file_dialogs.h"
#include "file_names.h"
#include "matrix/data_columns.h"
#include "open_filters.h"
#include "raw_data_hint.h"
#include "stats/sweep.h"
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

// Shows the bytes `read` gives, an opened file's, in the data view, which
// is left empty when it throws.
void loadDataView(QPlainTextEdit& view, const std::function<std::string()>& read) {
  {
    const UpdateBracket bracket(view);
    view.clear();
    view.setPlainText(QString::fromStdString(qalt::DataViewText(read())));
  }
  // Painted now, before the report is started.
  view.repaint();
}

// Ends `loop` when `window` is closed.
class CloseWatch : public QObject {
 public:
  CloseWatch(QWidget& window, QEventLoop& loop) : m_window(window), m_loop(loop) {
    m_window.installEventFilter(this);
  }
  ~CloseWatch() override { m_window.removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_window && event->type() == QEvent::Close) m_loop.quit();
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget& m_window;
  QEventLoop& m_loop;
};

// A FIFO's bytes, read on a thread of their own while the event loop runs:
// its writer may come late, or never. Closing `window` or the application's
// end stops the wait, as Cancelled.
std::string readFifoAside(const std::string& path, QWidget& window) {
  std::atomic<bool> stop{false};
  std::future<std::string> reading =
      std::async(std::launch::async, [&path, &stop] { return qalt::ReadFifoBytes(path, stop); });
  const auto done = [&reading] {
    return reading.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  };
  if (!done()) {
    QEventLoop loop;
    const CloseWatch watch(window, loop);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (done()) loop.quit();
    });
    check.start(20);
    loop.exec();
  }
  stop = true;
  return reading.get();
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
  const bool fifo = qalt::IsFifo(path);
  // Raw data are read as the user chooses, asked before anything changes: a
  // cancelled choice leaves the window as a cancelled file dialog does.
  m_openChoices = {};
  if (format == qalt::InputFormat::Data && !fifo) {
    // A file that cannot be read fails below, where every Open's reading does.
    std::optional<qalt::DataViewHead> first;
    try {
      first = qalt::ReadDataViewHead(path);
    } catch (const qalt::Error&) {
    }
    if (first && !chooseDataOptions(first->bytes)) return;
  }
  forgetSweep();
  m_dataViewPartial = false;
  bringToFront(meData);
  updateActions();
  // The warnings were about the report this run replaces.
  showWarnings({});
  showNote({});
  // A FIFO can be read only once: the view shows the bytes it carried, and
  // the report is computed from the same bytes.
  if (fifo) {
    meData->clear();  // while the writer is waited for
    auto bytes = std::make_shared<const std::string>(readFifoAside(path, *this));
    if (format == qalt::InputFormat::Data && !chooseDataOptions(*bytes)) throw qalt::Cancelled();
    loadDataView(*meData, [&bytes] { return *bytes; });
    store.InputFileName = qalt::NamePart(chosen.toStdString());
    buildReport([bytes, format, options = m_openChoices.data](qalt::MatrixStore& read) {
      qalt::LoadInputBytes(*bytes, format, options, read);
    });
  } else {
    showFileInDataView(path, format);
    store.InputFileName = qalt::NamePart(chosen.toStdString());
    buildReport([path, format, options = m_openChoices.data](qalt::MatrixStore& read) {
      loadInputWithHint(path, format, options, read);
    });
  }
}

// The columns of the data scanned off the window's thread, then the user's
// choices of them; false when the user cancelled.
bool TForm1::chooseDataOptions(const std::string& bytes) {
  std::vector<qalt::DataColumn> columns;
  try {
    RunInBackground(*this, [&] { columns = qalt::ScanDataColumns(bytes); });
  } catch (const qalt::Error&) {
    // Data that cannot be scanned do not read either: the reading says
    // where, in its own words.
    return true;
  }
  DataOptionsDialog dialog(columns, m_dataChoices, this);
  {
    const ScopedCursor normal(Qt::ArrowCursor);
    if (!runDataOptions(dialog)) return false;
  }
  m_dataChoices = dialog.choices();
  m_openChoices.data = dialog.dataOptions();
  m_openChoices.dropBelow = m_dataChoices.dropBelow;
  m_openChoices.smooth = m_dataChoices.smooth;
  return true;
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
  choices.dropBelow = m_openChoices.dropBelow;
  choices.smooth = m_openChoices.smooth;
  if (m_openChoices.data.method == qalt::CorrelationMethod::Polychoric)
    choices.polychoric =
        qalt::PolychoricOptions{m_openChoices.data.pairwise, m_openChoices.data.continuity, 0};
  return choices;
}

// The file is read and its report built off the window's thread; the store
// takes the matrix read once the whole file has read, whatever the report
// meets. A failure of the arithmetic leaves with its explanation; a report
// built shows the warnings about it.
void TForm1::buildReport(const std::function<void(qalt::MatrixStore&)>& read) {
  const UpdateBracket bracket(*meResult);
  const WrittenByTheProgram written(*meResult);
  setReportRunning(true);
  std::shared_ptr<qalt::analysis::Session> session;
  int pairsReached = 0;
  try {
    BuildReportInBackground(*meResult, store, read, analysisChoices(), *this, session, &pairsReached);
  } catch (const qalt::Cancelled&) {
    if (session) store = session->ReadStore();
    setReportRunning(false);
    // What the result view holds is a part of the report: the status line says so.
    if (session) {
      const long long order = session->Store().MatrixOrder;
      showNote(
          tr("Cancelled: the report stops at pair %1 of %2.").arg(pairsReached).arg(order * (order - 1) / 2));
    }
    throw;
  } catch (...) {
    if (session) store = session->ReadStore();
    setReportRunning(false);
    throw;
  }
  store = session->ReadStore();
  setReportRunning(false);
  showWarnings(statusWarnings(*session));
  // What the data gave, and why the run took long, where either has a word.
  QStringList notes;
  for (const QString& note : {casesNote(*session), referenceNote(*session)})
    if (!note.isEmpty()) notes << note;
  showNote(notes.join(QLatin1Char(' ')));
  keepSession(std::move(session));
}

// A table or raw data shows as it is written, and only in its first part
// when the view cannot take it whole, read-only with a line that says how
// much (an edit of it could not be the file); a matrix file as it always
// has, whole or not at all.
void TForm1::showFileInDataView(const std::string& path, qalt::InputFormat format) {
  {
    const UpdateBracket bracket(*meData);
    meData->clear();
    const qalt::DataViewHead head = qalt::ReadDataViewHead(path);
    const bool table =
        format == qalt::InputFormat::Table || format == qalt::InputFormat::Data ||
        (format == qalt::InputFormat::Guess && qalt::GuessedFormat(head.bytes) != qalt::InputFormat::Qalt);
    if (!table && !head.Whole()) throw qalt::TextCapacityError();
    m_dataViewPartial = table && !head.Whole();
    QString shown =
        QString::fromStdString(table ? qalt::DataViewTableText(head.bytes) : qalt::DataViewText(head.bytes));
    if (m_dataViewPartial) {
      const auto megabytes = [](std::size_t bytes) { return QString::number(bytes / 1048576.0, 'f', 1); };
      shown += tr("[The first %1 MB of %2 MB are shown; the report is computed from the whole file.]")
                   .arg(megabytes(head.bytes.size()), megabytes(head.fileBytes));
    }
    meData->setPlainText(shown);
    meData->setReadOnly(m_dataViewPartial);
  }
  // Painted now, before the report is started.
  meData->repaint();
}

void TForm1::setReportRunning(bool running) {
  m_reportRunning = running;
  // Keys typed meanwhile must not edit what the user sees or saves later.
  meData->setReadOnly(running || m_dataViewPartial);
  meResult->setReadOnly(running);
  updateActions();
}
