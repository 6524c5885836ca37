// The Save command: its dialog and proposed name, the bytes of the saved
// file, and what a failed Save leaves on disk.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_harness.h"
#include "core/cp1251.h"
#include "core/error.h"
#include "file_names.h"
#include "output/atomic_file.h"

namespace {

// The saved form of lines: each in Windows-1251, followed by CR LF.
QByteArray SavedLines(const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines)
    bytes += QByteArray::fromStdString(qalt::EncodeCp1251(line.toStdString())) + "\r\n";
  return bytes;
}

QString ResultFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/Result"); }

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

}  // namespace

class SaveTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }
  QString scratchPath(const char* name) const { return scratch.filePath(QString::fromUtf8(name)); }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void proposedName_data();
  void proposedName();
  void dialogSettingsOnEveryRun();
  void dialogStartsInDocumentsWithoutTheResultFolder();
  void dialogListsTxtNamesRegardlessOfCase();
  void fullReportBytes();
  void savedBytesOfTheViewText_data();
  void savedBytesOfTheViewText();
  void typedEditsAreSaved();
  void afterACancelledFirstOpen();
  void afterAFailedLoad();
  void nameTypedWithoutExtensionIsKept();
  void replacingAnExistingFileThroughTheRealDialog();
  void cannotCreate_data();
  void cannotCreate();
  void shortWriteLeavesTheOldFileIntact();
  void unencodableCharacterWritesNothing();
};

void SaveTest::proposedName_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QString>("proposed");
  QTest::newRow("other extension") << "matrix.dat"
                                   << "matrix.txt";
  QTest::newRow("already .txt") << "corr.txt"
                                << "corr.txt";
  QTest::newRow("only the last dot") << "data.old.csv"
                                     << "data.old.txt";
  QTest::newRow("trailing dot") << "name."
                                << "name.txt";
  QTest::newRow("no dot") << "corr"
                          << "corr.txt";
  QTest::newRow("nothing opened") << ""
                                  << ".txt";
  QTest::newRow("dot first") << ".hidden"
                             << ".txt";
  QTest::newRow("Cyrillic") << "данные.dat"
                            << "данные.txt";
}

void SaveTest::proposedName() {
  QFETCH(QString, input);
  QFETCH(QString, proposed);
  QCOMPARE(QString::fromStdString(qalt::ProposedResultName(input.toStdString())), proposed);
}

void SaveTest::dialogSettingsOnEveryRun() {
  // The build makes the folder; a dialog would fall back from a missing one.
  QVERIFY(QDir().mkpath(ResultFolder()));
  harness->open(Fixture("example.txt"));
  const QString elsewhere = scratchPath("elsewhere.txt");
  harness->save(elsewhere);
  harness->inspectDialog = [](QFileDialog& dialog) {
    QVERIFY(!dialog.testOption(QFileDialog::DontConfirmOverwrite));
    QCOMPARE(dialog.defaultSuffix(), QString());
  };
  harness->save(std::nullopt);

  QCOMPARE(harness->dialogs.size(), 3u);
  const DialogSeen& seen = harness->dialogs[2];
  QCOMPARE(seen.title, QStringLiteral("Запись результатов в Файл (*.txt)"));
  QCOMPARE(seen.title.size(), 33);
  QCOMPARE(seen.nameFilters, QStringList{QStringLiteral("Result files (*.txt)")});
  QCOMPARE(seen.directory, ResultFolder());
  // The name chosen in the run before is not proposed again.
  QCOMPARE(seen.proposed, ResultFolder() + QStringLiteral("/example.txt"));
  QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
  QVERIFY(harness->reports.empty());
}

void SaveTest::dialogStartsInDocumentsWithoutTheResultFolder() {
  QVERIFY(QDir().mkpath(ResultFolder()));
  harness->cancelOpen();
  {
    const WithoutApplicationFolder installed(QStringLiteral("Result"));
    QVERIFY(installed.ready());
    harness->save(std::nullopt);
    QCOMPARE(harness->dialogs.back().directory, installed.documents());
    QCOMPARE(harness->dialogs.back().proposed, installed.documents() + QStringLiteral("/.txt"));
  }
  harness->save(std::nullopt);
  QCOMPARE(harness->dialogs.back().directory, ResultFolder());
}

void SaveTest::dialogListsTxtNamesRegardlessOfCase() {
  QTemporaryDir folder;
  for (const char* name : {"a.txt", "B.TXT", "c.Txt", "d.dat"}) WriteBytes(folder.filePath(name), "1");
  QStringList listed;
  harness->inspectDialog = [&](QFileDialog& dialog) { listed = NamesListed(dialog, folder.path()); };
  harness->cancelOpen();
  harness->save(std::nullopt);
  QCOMPARE(listed, (QStringList{"B.TXT", "a.txt", "c.Txt"}));
}

void SaveTest::fullReportBytes() {
  harness->open(Fixture("example.txt"));
  const QString text = form().meResult->toPlainText();
  const QString path = scratchPath("example-result.txt");
  harness->save(path);

  QVERIFY(harness->reports.empty());
  const QByteArray bytes = FileBytes(path);
  QCOMPARE(bytes, SavedLines(ExampleReport()));
  QCOMPARE(bytes.count("\r\n"), 3 + 12);
  QVERIFY(bytes.endsWith("\r\n"));
  QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
  // Saving changes nothing in the window.
  QCOMPARE(form().meResult->toPlainText(), text);
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void SaveTest::savedBytesOfTheViewText_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("empty view") << QString() << QByteArray();
  QTest::newRow("one line") << "a" << QByteArray("a\r\n");
  QTest::newRow("a break at the end starts no line") << "a\n" << QByteArray("a\r\n");
  QTest::newRow("an empty last line") << "a\n\n" << QByteArray("a\r\n\r\n");
  QTest::newRow("one empty line") << "\n" << QByteArray("\r\n");
  QTest::newRow("empty lines inside") << "a\n\nb" << QByteArray("a\r\n\r\nb\r\n");
  QTest::newRow("no-break space kept")
      << QStringLiteral("0,5\u00A0- да") << QByteArray("0,5\xA0- \xE4\xE0\r\n");
  QTest::newRow("line separator is a break") << QStringLiteral("a\u2028b") << QByteArray("a\r\nb\r\n");
  QTest::newRow("undefined byte 0x98 round trip") << QString(QChar(0x98)) << QByteArray("\x98\r\n");
}

void SaveTest::savedBytesOfTheViewText() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  harness->cancelOpen();
  form().meResult->setPlainText(text);
  const QString path = scratchPath("view.txt");
  harness->save(path);
  QVERIFY(harness->reports.empty());
  QCOMPARE(FileBytes(path), bytes);
}

void SaveTest::typedEditsAreSaved() {
  harness->open(Fixture("example.txt"));
  QPlainTextEdit& view = *form().meResult;
  view.moveCursor(QTextCursor::End);
  QTest::keyClick(&view, Qt::Key_Return);
  TypeText(view, QStringLiteral("Вывод: выборка пригодна"));
  view.moveCursor(QTextCursor::Start);
  QTest::keyClick(&view, Qt::Key_Delete);

  const QString path = scratchPath("edited.txt");
  harness->save(path);
  QStringList expected = ExampleReport() << QStringLiteral("Вывод: выборка пригодна");
  expected[0].remove(0, 1);
  QCOMPARE(FileBytes(path), SavedLines(expected));
}

void SaveTest::afterACancelledFirstOpen() {
  harness->cancelOpen();
  QVERIFY(form().miSave->isEnabled());
  const QString path = scratchPath("nothing.txt");
  harness->save(path);
  QCOMPARE(harness->dialogs.back().proposed, ResultFolder() + QStringLiteral("/.txt"));
  QVERIFY(QFile::exists(path));
  QCOMPARE(FileBytes(path), QByteArray());
}

void SaveTest::afterAFailedLoad() {
  harness->open(Fixture("example.txt"));
  harness->open(Fixture("decimal_comma.txt"));
  QCOMPARE(harness->reports.size(), 1u);
  const QString path = scratchPath("after-failure.txt");
  harness->save(path);
  QCOMPARE(harness->dialogs.back().proposed, ResultFolder() + QStringLiteral("/decimal_comma.txt"));
  QCOMPARE(FileBytes(path), SavedLines(ExampleReport()));
}

void SaveTest::nameTypedWithoutExtensionIsKept() {
  harness->open(Fixture("pair.txt"));
  const QString path = scratchPath("result");
  harness->save(path);
  QVERIFY(QFile::exists(path));
  QVERIFY(!QFile::exists(path + QStringLiteral(".txt")));
}

void SaveTest::replacingAnExistingFileThroughTheRealDialog() {
  harness->open(Fixture("example.txt"));
  const QString path = scratchPath("existing.txt");
  WriteBytes(path, QByteArray(10000, 'o'));
  form().runDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

  bool confirmationAsked = false;
  QTimer::singleShot(0, [&] {
    QFileDialog* dialog = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); },
            kDialogWaitMs))
      return;
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
      AnswerNextMessageBoxWith(QMessageBox::Yes, [&](QMessageBox&) { confirmationAsked = true; });
      // The full path pasted into the name field.
      name->selectAll();
      name->insert(path);
      QTest::keyClick(name, Qt::Key_Return);
    }
    QTest::qWait(50);
    if (dialog->isVisible()) dialog->reject();  // never leave the test waiting
  });
  form().miSave->trigger();

  QVERIFY(confirmationAsked);
  QCOMPARE(FileBytes(path), SavedLines(ExampleReport()));
}

void SaveTest::cannotCreate_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("systemError");  // its text behind "Show Details…"
  WriteBytes(scratchPath("regular.txt"), "1");
  // Both fail for every user, the superuser included.
  QTest::newRow("under a regular file") << scratchPath("regular.txt/result.txt") << ENOTDIR;
  QTest::newRow("missing folder") << scratchPath("missing/result.txt") << ENOENT;
  QVERIFY(QDir(scratch.path()).mkdir(QStringLiteral("taken.txt")));
  QTest::newRow("a folder of that name") << scratchPath("taken.txt") << EISDIR;
}

void SaveTest::cannotCreate() {
  QFETCH(QString, path);
  QFETCH(int, systemError);
  harness->open(Fixture("example.txt"));
  const QStringList before = FilesIn(scratch.path());
  harness->save(path);
  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Cannot create file ") + path);
  // In the system's words, which follow the locale.
  QCOMPARE(harness->reports[0].details,
           QStringLiteral("The system's reason: %1.").arg(qt_error_string(systemError)));
  QVERIFY(!QFileInfo(path).isFile());
  QCOMPARE(FilesIn(scratch.path()), before);
}

void SaveTest::shortWriteLeavesTheOldFileIntact() {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("kept.txt"));
  const QByteArray old("the earlier result\r\n");
  WriteBytes(path, old);

  // A child whose files may not grow past 4 KiB: every write beyond it fails
  // as on a full disk.
  const pid_t child = ::fork();
  QVERIFY(child >= 0);
  if (child == 0) {
    const struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    int status = 1;
    try {
      qalt::output::WriteFileAtomically(QFile::encodeName(path).toStdString(), std::string(1 << 20, 'x'));
    } catch (const qalt::Error& error) {
      status =
          error.kind() == qalt::ErrorKind::StreamWrite && error.message() == "Stream write error" ? 0 : 2;
    }
    ::_exit(status);
  }
  int status = 0;
  QCOMPARE(::waitpid(child, &status, 0), child);
  QVERIFY(WIFEXITED(status));
  QCOMPARE(WEXITSTATUS(status), 0);
  QCOMPARE(FileBytes(path), old);
  QCOMPARE(FilesIn(folder.path()), QStringList{QStringLiteral("kept.txt")});
}

void SaveTest::unencodableCharacterWritesNothing() {
  harness->open(Fixture("example.txt"));
  form().meResult->appendPlainText(QStringLiteral("итог ☺"));
  const QString path = scratchPath("kept-on-refusal.txt");
  WriteBytes(path, "earlier");
  harness->save(path);

  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message,
           QStringLiteral("Line 16 holds the character U+263A (☺), which Windows-1251 cannot hold"));
  QCOMPARE(FileBytes(path), QByteArray("earlier"));
  const QString fresh = scratchPath("never-created.txt");
  harness->save(fresh);
  QVERIFY(!QFile::exists(fresh));
}

QTEST_MAIN(SaveTest)
#include "save_test.moc"
