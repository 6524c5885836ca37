#pragma once
// The Open and Save commands driven through the real menu actions, with the
// file dialogs answered on the real dialog objects and the error report
// recorded together with the window's state at the moment it is shown.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <utility>
#include <vector>

#include "analysis_view.h"
#include "gui_test_support.h"

// How long a test waits for a dialog or a folder listing. The wait ends as
// soon as it is there; the limit only has to outlast a slow, loaded machine
// running the sanitizer build.
constexpr int kDialogWaitMs = 30000;

inline QString Fixture(const char* name) {
  return QStringLiteral(QALT_TEST_DATA_DIR "/") + QString::fromUtf8(name);
}

inline QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// What a file dialog held when the command ran it.
struct DialogSeen {
  QString title;
  QString directory;
  QStringList nameFilters;
  QString proposed;  // the dialog's selected file before it was answered
  QFileDialog::AcceptMode acceptMode;
  QFileDialog::FileMode fileMode;
  bool cursorNormal;  // no override cursor, or the arrow on top of the stack
  bool resultEnabled;
};

// A failure as the error report received it.
struct ReportSeen {
  QString message;
  QString details;
  bool cursorNormal;  // no override cursor left at all
  bool dataUpdates, resultUpdates;
};

// Types a full path into a file dialog's name field, as a user may.
inline void TypeFileName(QFileDialog& dialog, const QString& path) {
  if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(path);
}

// For the length of a scope, the application folder as an installed copy may
// have it: without its folder `name` (moved aside and back), with a home of
// the test's own whose documents folder the dialogs fall back to.
class WithoutApplicationFolder {
 public:
  explicit WithoutApplicationFolder(const QString& name)
      : m_folder(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name),
        m_movedAside(m_folder + QStringLiteral(".moved-aside")),
        m_moved(QDir().rename(m_folder, m_movedAside)),
        m_home("HOME", QFile::encodeName(m_homeFolder.path())),
        m_config("XDG_CONFIG_HOME", QFile::encodeName(m_homeFolder.filePath(QStringLiteral(".config")))) {
    QDir().mkdir(documents());
  }
  ~WithoutApplicationFolder() {
    if (m_moved) QDir().rename(m_movedAside, m_folder);
  }
  WithoutApplicationFolder(const WithoutApplicationFolder&) = delete;
  WithoutApplicationFolder& operator=(const WithoutApplicationFolder&) = delete;

  bool ready() const { return !QFileInfo::exists(m_folder) && QFileInfo(documents()).isDir(); }
  QString documents() const { return m_homeFolder.filePath(QStringLiteral("Documents")); }

 private:
  QString m_folder, m_movedAside;
  bool m_moved;
  QTemporaryDir m_homeFolder;
  ScopedEnvironment m_home, m_config;
};

class CommandHarness {
 public:
  // Open is available as the About box's OK leaves it, unless `openAvailable`
  // is false.
  explicit CommandHarness(bool openAvailable = true) : windows_(StartedWindows()) {
    if (openAvailable) windows_->AboutBox.OKButtonClick();
    form().decimalSeparator.assign(1, ',');
    form().runDialog = [this](QFileDialog& dialog) { return answer(dialog); };
    // Raw data's options are taken as offered unless a test chooses.
    form().runDataOptions = [this](DataOptionsDialog& dialog) {
      dataOptionsSeen = true;
      return chooseDataOptions ? chooseDataOptions(dialog) : true;
    };
    form().reportError = [this](const QString& message, const QString& details) {
      reports.push_back({message, details, QApplication::overrideCursor() == nullptr,
                         form().meData->updatesEnabled(), form().meResult->updatesEnabled()});
    };
  }

  TForm1& form() { return windows_->Form1; }

  // Runs Open with the dialog answered by `path`, or cancelled.
  void open(std::optional<QString> path) { run(form().miOpen, std::move(path)); }
  void cancelOpen() { open(std::nullopt); }
  void save(std::optional<QString> path) { run(form().miSave, std::move(path)); }
  // Presses Export in the Analysis view (by `press`, a click by default) with
  // the dialog answered by `path` under the name filter `filter`.
  void exportAnalysis(const QString& filter, std::optional<QString> path,
                      const std::function<void(QPushButton&)>& press = {}) {
    answer_ = std::move(path);
    auto chooseFilter = [this, filter, inspect = inspectDialog](QFileDialog& dialog) {
      dialog.selectNameFilter(filter);
      emit dialog.filterSelected(filter);
      if (inspect) inspect(dialog);
    };
    const auto kept = std::exchange(inspectDialog, chooseFilter);
    if (press) press(*form().analysisView->exportButton);
    else QTest::mouseClick(form().analysisView->exportButton, Qt::LeftButton);
    inspectDialog = kept;
  }

  // Called with the real dialog before it is answered.
  std::function<void(QFileDialog&)> inspectDialog;
  // Answers the data options of raw data (true: OK); none takes them as offered.
  std::function<bool(DataOptionsDialog&)> chooseDataOptions;
  bool dataOptionsSeen = false;

  std::vector<DialogSeen> dialogs;
  std::vector<ReportSeen> reports;

 private:
  void run(QAction* item, std::optional<QString> path) {
    answer_ = std::move(path);
    item->trigger();
  }

  bool answer(QFileDialog& dialog) {
    const QCursor* cursor = QApplication::overrideCursor();
    dialogs.push_back({dialog.windowTitle(), dialog.directory().absolutePath(), dialog.nameFilters(),
                       dialog.selectedFiles().value(0), dialog.acceptMode(), dialog.fileMode(),
                       !cursor || cursor->shape() == Qt::ArrowCursor, form().miResult->isEnabled()});
    if (inspectDialog) inspectDialog(dialog);
    if (!answer_) return false;
    // selectFile cannot name a file in a folder that does not exist.
    if (QFileInfo(*answer_).dir().exists()) dialog.selectFile(*answer_);
    else TypeFileName(dialog, *answer_);
    return true;
  }

  std::unique_ptr<QaltWindows> windows_;
  std::optional<QString> answer_;
};

// Waits, inside the event loop, for the next message box and answers it
// with `button`, after handing it to `inspect`.
inline void AnswerNextMessageBoxWith(QMessageBox::StandardButton button,
                                     std::function<void(QMessageBox&)> inspect) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, button, inspect] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    inspect(*box);
    if (QAbstractButton* answer = box->button(button)) answer->click();
    else box->reject();
  });
  poll->start(10);
}

// The names a file dialog whose model has loaded `folder` shows there as
// selectable under its current name filter, sorted.
inline QStringList NamesShownNow(QFileDialog& dialog, const QString& folder) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) return {};
  const QModelIndex root = model->index(folder);
  QStringList names;
  for (int row = 0; row < model->rowCount(root); ++row) {
    const QModelIndex entry = model->index(row, 0, root);
    if (model->flags(entry) & Qt::ItemIsEnabled) names << entry.data().toString();
  }
  names.sort();
  return names;
}

// The names a file dialog lists in `folder` under its name filter.
inline QStringList NamesListed(QFileDialog& dialog, const QString& folder) {
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (!model) return {};
  bool loaded = false;
  const auto connection =
      QObject::connect(model, &QFileSystemModel::directoryLoaded,
                       [&](const QString& path) { loaded = loaded || QDir(path) == QDir(folder); });
  dialog.setDirectory(folder);
  const QModelIndex root = model->index(folder);
  if (model->canFetchMore(root)) model->fetchMore(root);
  const bool listedAll = QTest::qWaitFor([&] { return loaded; }, kDialogWaitMs);
  QObject::disconnect(connection);
  if (!listedAll) return {};
  return NamesShownNow(dialog, folder);
}

// Types `text` into a widget key by key; unlike QTest::keyClicks, any
// character, Cyrillic included.
inline void TypeText(QWidget& widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&widget, &press);
    QApplication::sendEvent(&widget, &release);
  }
}

// The lines of a view as the user sees them.
inline QStringList ViewLines(const QPlainTextEdit& view) {
  return view.toPlainText().split(QLatin1Char('\n'));
}

// The worked example's report under a comma separator.
inline QStringList ExampleReport() {
  return {
      QStringLiteral("                Таблица частных корреляций"),
      QString(),
      QStringLiteral("        1      2"),
      QStringLiteral(" 2  0,589"),
      QStringLiteral(" 3 -0,144  0,485"),
      QStringLiteral("        1      2"),
      QString(),
      QStringLiteral("Критерий адекватности выборки Кайзера-Мейера-Олкина (КМО) = 0,519"),
      QStringLiteral("KMO характеризует степень применимости факторного анализа к данной выборке:"),
      QStringLiteral("        более 0,9 - безусловная адекватность"),
      QStringLiteral("        более 0,8 - высокая адекватность"),
      QStringLiteral("        более 0,7 - приемлемая адекватность"),
      QStringLiteral("        более 0,6 - удовлетворительная адекватность"),
      QStringLiteral("        более 0,5 - низкая адекватность"),
      QStringLiteral("        менее 0,5 - факторный анализ неприменим к выборке"),
  };
}
