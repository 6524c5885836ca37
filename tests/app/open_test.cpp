// The Open command: its dialog, the data view's copy of the file, and the
// window each way of ending leaves behind.

#include <QFileSystemModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_harness.h"
#include "core/error.h"
#include "data_view_file.h"
#include "error_report.h"
#include "file_names.h"

namespace {

// The window cells of the command's state table.
struct WindowState {
  // Compared as a pointer, so an expected state has to name a view of the same form that is
  // checked.
  QPlainTextEdit* front;
  bool open, save, data, result;
  QString dataText;
  std::string inputFileName;
  qalt::TReal2DArray matrix;
  QString resultText;
};

// The values are listed in the member order of WindowState. The four booleans sit next to each
// other, so a swapped pair would still compile. Texts and matrix are copied, which lets a test
// keep the result as a snapshot while the form changes.
WindowState StateOf(TForm1& form) {
  return {form.frontView(),         form.miOpen->isEnabled(),   form.miSave->isEnabled(),
          form.miData->isEnabled(), form.miResult->isEnabled(), form.meData->toPlainText(),
          form.store.InputFileName, form.store.CorrMatrix,      form.meResult->toPlainText()};
}

// A failing QCOMPARE records the failure and returns from this helper only; the calling test goes
// on with its next statement.
void CompareState(const WindowState& actual, const WindowState& expected) {
  QCOMPARE(actual.front, expected.front);
  QCOMPARE(actual.open, expected.open);
  QCOMPARE(actual.save, expected.save);
  QCOMPARE(actual.data, expected.data);
  QCOMPARE(actual.result, expected.result);
  QCOMPARE(actual.dataText, expected.dataText);
  QCOMPARE(actual.inputFileName, expected.inputFileName);
  // Exact equality of every element, with no tolerance as QCOMPARE has for doubles.
  QVERIFY(actual.matrix == expected.matrix);
  QCOMPARE(actual.resultText, expected.resultText);
}

// Nothing of a run is left open: no busy cursor, no update bracket.
void VerifyNothingLeftOpen(TForm1& form) {
  // The override cursor is null only when every setOverrideCursor has been matched by a restore,
  // so one forgotten restore shows up here.
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  QVERIFY(form.meData->updatesEnabled());
  QVERIFY(form.meResult->updatesEnabled());
}

// Gives the text as toPlainText() would return it, with LF line ends. The bytes are decoded as
// UTF-8 while the data view decodes Windows-1251, so the two agree only for fixtures in plain
// ASCII.
QString FileText(const char* fixture) {
  return QString::fromUtf8(FileBytes(Fixture(fixture))).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

const qalt::TReal2DArray kExampleMatrix = {{1.0, 0.6, 0.2}, {0.6, 1.0, 0.5}, {0.2, 0.5, 1.0}};
const qalt::TReal2DArray kPairMatrix = {{1.0, 0.3}, {0.3, 1.0}};

QStringList PairReport() {
  QStringList report = ExampleReport();
  report[2] = report[5] = QStringLiteral("        1");
  report[3] = QStringLiteral(" 2  0,300");
  report.removeAt(4);
  report[6] = QStringLiteral("Критерий адекватности выборки Кайзера-Мейера-Олкина (КМО) = 0,500");
  return report;
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject {
 public:
  int count = 0;

 protected:
  // Counts before the widget handles the event, and passes on the base class's result of false, so
  // the widget still paints as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++count;
    return QObject::eventFilter(watched, event);
  }
};

// The dialog on top of the application, once it is shown.
QFileDialog* WaitForFileDialog() {
  // Set again by each poll of the predicate below. A modal widget that is not a file dialog casts
  // to null, so the wait goes on; after kDialogWaitMs the caller gets null and has to check for
  // it.
  QFileDialog* dialog = nullptr;
  const bool shown = QTest::qWaitFor(
      [&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible();
      },
      kDialogWaitMs);
  return shown ? dialog : nullptr;
}

}  // namespace

class OpenTest : public QObject {
  Q_OBJECT

 private:
  // Made anew for every test function and data row. QTestLib runs a _data function before init(),
  // so the harness is null there and the tables may use only scratch.
  std::unique_ptr<CommandHarness> harness;
  // Lives as long as the test object, so files written by one test are still there for the next.
  // Names used for missing files must not be created by any test.
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }
  QString scratchFile(const char* name, const QByteArray& bytes) {
    const QString path = scratch.filePath(QString::fromUtf8(name));
    WriteBytes(path, bytes);
    return path;
  }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void dataViewText_data();
  void dataViewText();
  void dataViewRefusesWhatItCannotShow_data();
  void dataViewRefusesWhatItCannotShow();
  void dataViewTakesAFileOfExactlyItsCapacity();
  void namePart_data();
  void namePart();

  void dialogSettings();
  void dialogStartsInDocumentsWithoutTheDataFolder();
  void dialogListsTxtNamesRegardlessOfCase();
  void normalEnd();
  void cancelledFirstRun();
  void cancelledWhileResultInFront();
  void failureInStep7_data();
  void failureInStep7();
  void failureInStep9KeepsTheEarlierReport();
  void failureInStep10LeavesThePartialReportReachable();
  void dataViewShowsTheFileText_data();
  void dataViewShowsTheFileText();
  void openingTheSameFileAgainRebuildsEverything();
  void dataViewShowsTheNewTextBeforeTheReportIsBuilt();
  void fileNamedAtStartUpOpensLikeAChosenOne();
  void realDialogTypedPathAndProposedAgain();
  void failureShownInTheRealMessageBox();
};

void OpenTest::dataViewText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("text");
  QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
  QTest::newRow("lone LF") << QByteArray("a\nb") << QStringLiteral("a\nb");
  // CR, LF and CR LF each count as one line end. A CR is joined only with an LF directly after it,
  // so CR CR LF gives two line ends, and so does LF CR.
  QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringLiteral("a\nb\n");
  QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringLiteral("a\n\nb");
  QTest::newRow("LF CR") << QByteArray("a\n\rb") << QStringLiteral("a\n\nb");
  // The length is passed because QByteArray would otherwise stop at the first NUL itself and the
  // row would test nothing: a, b, NUL, c, NUL, d are 6 bytes.
  QTest::newRow("up to the first NUL") << QByteArray("ab\0c\0d", 6) << QStringLiteral("ab");
  QTest::newRow("NUL first") << QByteArray("\0ab", 3) << QString();
  // The byte 0x1A does not end the text in the view. The literals are split after \x1A because the
  // digit 2 would otherwise be read as part of the hex escape.
  QTest::newRow("after end-of-data mark") << QByteArray(
                                                 "1\x1A"
                                                 "2\r\n3")
                                          << QStringLiteral(
                                                 "1\x1A"
                                                 "2\n3");
  QTest::newRow("Windows-1251") << QByteArray("\xC0\xFF \xA8\xB8") << QStringLiteral("Ая Ёё");
  // Windows-1251 assigns no character to 0x98; the byte comes through as the code point of the
  // same value, U+0098, instead of being dropped or replaced.
  QTest::newRow("undefined byte 0x98") << QByteArray("\x98") << QString(QChar(0x98));
}

void OpenTest::dataViewText() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, text);
  // toStdString() keeps embedded NULs, so the cut at the first NUL is made by DataViewText. Its
  // result is read back as UTF-8.
  QCOMPARE(QString::fromStdString(qalt::DataViewText(bytes.toStdString())), text);
}

void OpenTest::dataViewRefusesWhatItCannotShow_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  // The kinds travel as int, which QtTest can store in a column without registering the
  // enumeration as a metatype.
  const auto cannotOpen = static_cast<int>(qalt::ErrorKind::CannotOpenFile);
  const auto capacity = static_cast<int>(qalt::ErrorKind::TextCapacity);

  const QString missing = scratch.filePath(QStringLiteral("missing.txt"));
  QTest::newRow("missing") << missing << cannotOpen << QStringLiteral("Cannot open file ") + missing;
  // On Linux, opening a directory read-only succeeds, so this row needs more than a failed open to
  // be refused. The same holds for /dev/zero, whose data never ends.
  QTest::newRow("directory") << scratch.path() << cannotOpen
                             << QStringLiteral("Cannot open file ") + scratch.path();
  const QString fifo = scratch.filePath(QStringLiteral("fifo.txt"));
  // Opening a FIFO for reading waits until a writer appears. There is none here, so a reader that
  // opened it the plain way would hang the test instead of failing it.
  QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  QTest::newRow("FIFO, which would block")
      << fifo << cannotOpen << QStringLiteral("Cannot open file ") + fifo;
  QTest::newRow("device") << QStringLiteral("/dev/zero") << cannotOpen
                          << QStringLiteral("Cannot open file /dev/zero");

  const QString big = scratch.filePath(QStringLiteral("big.txt"));
  QFile file(big);
  // resize() extends the file without writing its contents, so a file one byte past the limit
  // costs little time. Opening with WriteOnly also creates it.
  QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qalt::kDataViewCapacity + 1));
  QTest::newRow("one byte over capacity") << big << capacity << QStringLiteral("Text exceeds memo capacity");
}

void OpenTest::dataViewRefusesWhatItCannotShow() {
  QFETCH(QString, path);
  QFETCH(int, kind);
  QFETCH(QString, message);
  try {
    qalt::ReadDataViewBytes(QFile::encodeName(path).toStdString());
    // QFAIL returns from the test, so this is reached only when nothing was thrown. The kind is
    // checked besides the message because both are part of the error.
    QFAIL("read without failing");
  } catch (const qalt::Error& error) {
    QCOMPARE(static_cast<int>(error.kind()), kind);
    QCOMPARE(QString::fromStdString(error.message()), message);
  }
}

void OpenTest::dataViewTakesAFileOfExactlyItsCapacity() {
  const QString path = scratchFile("full.txt", QByteArray());
  QFile file(path);
  QVERIFY(file.resize(qalt::kDataViewCapacity));
  // Together with the "one byte over capacity" row this pins the limit from both sides:
  // kDataViewCapacity bytes are accepted, one more is refused. The file holds only NULs, and the
  // size shows that reading keeps them; cutting at a NUL is left to DataViewText.
  QCOMPARE(qalt::ReadDataViewBytes(path.toStdString()).size(), qalt::kDataViewCapacity);

  // A writer holding the file locked keeps the view out.
  const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY);
  // A flock lock belongs to the open file description, not to the process, so this descriptor
  // conflicts with the one the reader opens even though both are in this test. The reader is
  // expected to throw, not to wait for the lock.
  QVERIFY(writer >= 0 && ::flock(writer, LOCK_EX) == 0);
  QVERIFY_THROWS_EXCEPTION(qalt::Error, qalt::ReadDataViewBytes(path.toStdString()));
  ::close(writer);
}

// Only the slash separates folders. The name is what follows the last one, so "/d/" gives an empty
// name and a path without a slash is returned whole.
void OpenTest::namePart_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  QTest::newRow("full path") << QStringLiteral("/home/u/Data/matrix.dat") << QStringLiteral("matrix.dat");
  QTest::newRow("backslash and colon belong to the name")
      << QStringLiteral("/d/a\\b:c.txt") << QStringLiteral("a\\b:c.txt");
  QTest::newRow("Cyrillic") << QStringLiteral("/d/данные.txt") << QStringLiteral("данные.txt");
  QTest::newRow("no folder") << QStringLiteral("m.txt") << QStringLiteral("m.txt");
  QTest::newRow("folder only") << QStringLiteral("/d/") << QString();
}

void OpenTest::namePart() {
  QFETCH(QString, path);
  QFETCH(QString, name);
  QCOMPARE(QString::fromStdString(qalt::NamePart(path.toStdString())), name);
}

void OpenTest::dialogSettings() {
  // The build makes the folder; a dialog would fall back from a missing one.
  QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/Data")));
  harness->cancelOpen();
  QCOMPARE(harness->dialogs.size(), 1u);
  const DialogSeen& seen = harness->dialogs[0];
  QCOMPARE(seen.title, QStringLiteral("Открыть файл c корреляционной матрицей (*.txt)"));
  // Cyrillic letters are encoded in UTF-8 with bytes of 0x80 and above, so the count sees only an
  // ASCII c. A Cyrillic look-alike in its place would give 0.
  QCOMPARE(seen.title.toUtf8().count('c'), 1);  // the Latin letter after "файл"
  QCOMPARE(seen.title.size(), 46);
  QCOMPARE(seen.directory, QCoreApplication::applicationDirPath() + QStringLiteral("/Data"));
  QCOMPARE(seen.nameFilters,
           (QStringList{QStringLiteral("Correlation matrix (*.txt *.csv *.tsv)"),
                        QStringLiteral("Data table (*.csv *.tsv *.txt)"), QStringLiteral("All files (*)")}));
  QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
  // With ExistingFile the dialog itself would turn down a missing name, and the command's own
  // "Cannot open file" message could not be reached that way.
  QCOMPARE(seen.fileMode, QFileDialog::AnyFile);  // a typed name is returned unchecked
  QVERIFY(seen.cursorNormal);
  // The Result item is disabled while the dialog is up; cancelledFirstRun shows it enabled again
  // once the dialog is cancelled.
  QVERIFY(!seen.resultEnabled);
}

void OpenTest::dialogStartsInDocumentsWithoutTheDataFolder() {
  {
    // The folder is out of the way only while this object exists, so the inner block has to end
    // before the second run below.
    const WithoutApplicationFolder installed(QStringLiteral("Data"));
    QVERIFY(installed.ready());
    harness->cancelOpen();
    QCOMPARE(harness->dialogs.back().directory, installed.documents());
  }
  // Where it is there again, the dialog starts in it again.
  harness->cancelOpen();
  QCOMPARE(harness->dialogs.back().directory,
           QCoreApplication::applicationDirPath() + QStringLiteral("/Data"));
}

void OpenTest::dialogListsTxtNamesRegardlessOfCase() {
  QTemporaryDir folder;
  for (const char* name : {"a.txt", "B.TXT", "c.Txt", "d.dat", "e.txt.bak"})
    WriteBytes(folder.filePath(name), "1");
  QStringList listed;
  // The listing is taken while the dialog is running, since cancelOpen() has finished with it by
  // the time it returns.
  harness->inspectDialog = [&](QFileDialog& dialog) { listed = NamesListed(dialog, folder.path()); };
  harness->cancelOpen();
  // Upper case sorts before lower case here, so B.TXT precedes a.txt. The suffix has to end the
  // name: e.txt.bak is left out.
  QCOMPARE(listed, (QStringList{"B.TXT", "a.txt", "c.Txt"}));
}

void OpenTest::normalEnd() {
  // Every change of a view's text happens under the busy cursor and inside
  // that view's update bracket.
  QObject watcher;
  QStringList changes;
  for (QPlainTextEdit* view : {form().meData, form().meResult}) {
    // The view is captured by value because the loop variable is gone when the signal fires. The
    // watcher is the connection's context, so the connections end with it.
    connect(view, &QPlainTextEdit::textChanged, &watcher, [&, view] {
      const QCursor* cursor = QApplication::overrideCursor();
      changes << QStringLiteral("%1 %2 %3")
                     .arg(view == form().meData ? "data" : "result")
                     .arg(cursor && cursor->shape() == Qt::WaitCursor ? "busy" : "not busy")
                     .arg(view->updatesEnabled() ? "repainting" : "in bracket");
    });
  }
  harness->open(Fixture("example.txt"));
  QVERIFY(harness->reports.empty());
  // Each view may change many times; equal entries collapse into the first one. What remains
  // proves that the data view changed before the report did, and a single change outside the busy
  // cursor or the bracket would leave an extra entry.
  changes.removeDuplicates();
  QCOMPARE(changes, (QStringList{"data busy in bracket", "result busy in bracket"}));
  CompareState(StateOf(form()), {form().meData, true, true, false, true, FileText("example.txt"),
                                 "example.txt", kExampleMatrix, ExampleReport().join('\n')});
  QCOMPARE(form().store.MatrixOrder, 3);
  VerifyNothingLeftOpen(form());
}

void OpenTest::cancelledFirstRun() {
  harness->cancelOpen();
  // A cancelled first run still enables Save and Result, although there is no report yet. A first
  // run that fails leaves both disabled, as failureShownInTheRealMessageBox checks.
  CompareState(StateOf(form()), {form().meData, true, true, false, true, QString(), "", {}, QString()});
  form().miResult->trigger();
  QCOMPARE(form().frontView(), form().meResult);
  VerifyNothingLeftOpen(form());
}

void OpenTest::cancelledWhileResultInFront() {
  harness->open(Fixture("example.txt"));
  form().miResult->trigger();
  WindowState expected = StateOf(form());
  // Cancelling leaves the Result item enabled even though its view is already in front. Everything
  // else has to match the snapshot taken before the dialog.
  expected.result = true;
  harness->cancelOpen();
  CompareState(StateOf(form()), expected);
  QVERIFY(form().miData->isEnabled());
}

void OpenTest::failureInStep7_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("message");
  const QString missing = scratch.filePath(QStringLiteral("typed name.txt"));
  QTest::newRow("typed name of a missing file") << missing << QStringLiteral("Cannot open file ") + missing;
  QTest::newRow("a folder") << scratch.path() << QStringLiteral("Cannot open file ") + scratch.path();
  // The other table of refused files uses the same name and size, so it does not matter which of
  // the two runs first.
  const QString big = scratch.filePath(QStringLiteral("big.txt"));
  QFile file(big);
  QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(qalt::kDataViewCapacity + 1));
  QTest::newRow("over capacity") << big << QStringLiteral("Text exceeds memo capacity");
}

void OpenTest::failureInStep7() {
  QFETCH(QString, path);
  QFETCH(QString, message);
  // The earlier run supplies a file name, matrix and report that must survive, and bringing the
  // report to the front shows that the failure switches back to the data view.
  harness->open(Fixture("pair.txt"));
  form().miResult->trigger();
  harness->open(path);

  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, message);
  // At this step only the data view has been emptied. The name, matrix and report still belong to
  // pair.txt, and the Result item is disabled.
  CompareState(StateOf(form()), {form().meData, true, true, false, false, QString(), "pair.txt", kPairMatrix,
                                 PairReport().join('\n')});
  VerifyNothingLeftOpen(form());
}

void OpenTest::failureInStep9KeepsTheEarlierReport() {
  harness->open(Fixture("example.txt"));
  harness->open(Fixture("decimal_comma.txt"));

  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Invalid numeric input"));
  WindowState state = StateOf(form());
  state.matrix = {};  // whatever the reader left
  // One step further than failureInStep7: the new file's text and name are already in place, while
  // the report is still the one for example.txt.
  CompareState(state, {form().meData,
                       true,
                       true,
                       false,
                       false,
                       FileText("decimal_comma.txt"),
                       "decimal_comma.txt",
                       {},
                       ExampleReport().join('\n')});
  VerifyNothingLeftOpen(form());
}

void OpenTest::failureInStep10LeavesThePartialReportReachable() {
  harness->open(Fixture("pair.txt"));
  harness->open(Fixture("singular_minor.txt"));

  QCOMPARE(harness->reports.size(), 1u);
  const ReportSeen& report = harness->reports[0];
  QCOMPARE(report.message, QStringLiteral("Floating point division by zero"));
  // These were recorded when the error was reported: the cursor and both views' updates must be
  // restored before the user sees the message, not after it.
  QVERIFY(report.cursorNormal);
  QVERIFY(report.dataUpdates && report.resultUpdates);
  // The value is the partial correlation of variables 1 and 2 given 3: (1 - 0.2 * 0.5) / sqrt((1 -
  // 0.04) * (1 - 0.25)) = 0.9 / 0.8485 = 1.061. The next row would divide by a term with 1 - r12 *
  // r12 = 0, so the report stops after this line.
  const QStringList partial = ExampleReport().mid(0, 3) << QStringLiteral(" 2  1,061");
  CompareState(StateOf(form()), {form().meData,
                                 true,
                                 true,
                                 false,
                                 false,
                                 FileText("singular_minor.txt"),
                                 "singular_minor.txt",
                                 {{1, 1, 0.2}, {1, 1, 0.5}, {0.2, 0.5, 1}},
                                 partial.join('\n')});

  // The failure disabled the Result item; a cancelled Open enables it again, and the partial
  // report can then be viewed.
  harness->cancelOpen();
  QVERIFY(form().miResult->isEnabled());
  form().miResult->trigger();
  QCOMPARE(form().frontView(), form().meResult);
  QCOMPARE(ViewLines(*form().meResult), partial);
}

void OpenTest::dataViewShowsTheFileText_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QStringList>("lines");
  const QStringList example = {"3", "1.0 0.6 0.2", "0.6 1.0 0.5", "0.2 0.5 1.0"};
  QTest::newRow("lone LF") << QByteArray("3\n1.0 0.6 0.2\n0.6 1.0 0.5\n0.2 0.5 1.0") << example;
  QTest::newRow("lone CR") << QByteArray("3\r1.0 0.6 0.2\r0.6 1.0 0.5\r0.2 0.5 1.0") << example;
  // The length covers the whole literal, 41 bytes with the NUL as the 24th. The view therefore
  // ends after "0.6 1.0" and the last row is not shown.
  QTest::newRow("NUL") << QByteArray("3\r\n1.0 0.6 0.2\r\n0.6 1.0\0 0.5\r\n0.2 0.5 1.0", 41)
                       << QStringList{"3", "1.0 0.6 0.2", "0.6 1.0"};
  QTest::newRow("end-of-data mark") << QByteArray("3\r\n1.0 0.6 0.2\x1A\r\nnot read\r\n")
                                    << QStringList{"3", "1.0 0.6 0.2\x1A", "not read", ""};
}

void OpenTest::dataViewShowsTheFileText() {
  QFETCH(QByteArray, bytes);
  QFETCH(QStringList, lines);
  // Only the view is checked, not the error reports, because some of these texts do not hold a
  // full matrix.
  harness->open(scratchFile("shown.txt", bytes));
  QCOMPARE(ViewLines(*form().meData), lines);
  // toPlainText() turns line separators inside a paragraph into LF as well; the block count shows
  // that every line is a paragraph of its own.
  QCOMPARE(form().meData->blockCount(), lines.size());
  VerifyNothingLeftOpen(form());
}

void OpenTest::openingTheSameFileAgainRebuildsEverything() {
  harness->open(Fixture("example.txt"));
  const WindowState first = StateOf(form());
  form().meData->appendPlainText(QStringLiteral("typed into the data view"));
  form().meResult->appendPlainText(QStringLiteral("typed into the report"));
  form().store.CorrMatrix[0][0] = 7;

  // The typed lines are let go when Open asks about them.
  AnswerNextMessageBoxWith(QMessageBox::Discard, [](QMessageBox&) {});
  harness->open(Fixture("example.txt"));
  QCOMPARE(harness->dialogs.size(), 2u);
  QCOMPARE(harness->dialogs[1].proposed, Fixture("example.txt"));
  CompareState(StateOf(form()), first);
  QVERIFY(harness->reports.empty());
}

void OpenTest::dataViewShowsTheNewTextBeforeTheReportIsBuilt() {
  // The command keeps the event loop from running until it ends, however
  // long the computation takes: the file's text must be on screen already.
  form().show();
  // A window that is not exposed gets no paint events, and the counts below would stay at zero.
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  PaintCounter paints;
  // A scroll area paints its contents on the viewport, so that is the widget to watch, not the
  // QPlainTextEdit.
  form().meData->viewport()->installEventFilter(&paints);
  int paintsWhenLoaded = -1;
  int paintsWhenReportStarts = -1;
  QObject watcher;
  // Overwritten at every change, so it holds the count at the last change of the data view,
  // whereas the report's lambda keeps the count at its first change. The strict comparison at the
  // end thus needs at least one paint between the two.
  connect(form().meData, &QPlainTextEdit::textChanged, &watcher, [&] { paintsWhenLoaded = paints.count; });
  connect(form().meResult, &QPlainTextEdit::textChanged, &watcher, [&] {
    if (paintsWhenReportStarts < 0) paintsWhenReportStarts = paints.count;
  });
  harness->open(Fixture("example.txt"));
  QVERIFY(harness->reports.empty());
  QVERIFY(paintsWhenLoaded >= 0);
  QVERIFY(paintsWhenReportStarts > paintsWhenLoaded);
}

void OpenTest::fileNamedAtStartUpOpensLikeAChosenOne() {
  harness->open(Fixture("example.txt"));
  WindowState chosen = StateOf(form());

  CommandHarness started;
  started.form().runCommand([&] { started.form().openFileFromCommandLine(Fixture("example.txt")); });
  QVERIFY(started.reports.empty());
  // The snapshot comes from another form, whose view is a different object; the remaining cells
  // must be equal as they stand.
  chosen.front = started.form().meData;
  CompareState(StateOf(started.form()), chosen);
  QVERIFY(QApplication::overrideCursor() == nullptr);
  // The next Open proposes it, and the menu's own enabling chain is kept.
  started.cancelOpen();
  QCOMPARE(started.dialogs.at(0).proposed, Fixture("example.txt"));

  // The Open item starts out disabled here, and a failed opening at start-up must not enable it.
  CommandHarness missing(/*openAvailable=*/false);
  missing.form().runCommand(
      [&] { missing.form().openFileFromCommandLine(QStringLiteral("/nonexistent/m.txt")); });
  QCOMPARE(missing.reports.size(), 1u);
  QCOMPARE(missing.reports[0].message, QStringLiteral("Cannot open file /nonexistent/m.txt"));
  QVERIFY(missing.reports[0].cursorNormal);
  QVERIFY(!missing.form().miOpen->isEnabled());
}

void OpenTest::realDialogTypedPathAndProposedAgain() {
  form().runDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  const QString path = Fixture("example.txt");
  QString proposed;
  const auto typeAndAccept = [&](bool type) {
    // exec() blocks inside trigger(), so the typing has to be queued beforehand; the timer fires
    // in the dialog's own event loop. The flag is copied because the outer lambda has returned by
    // then.
    QTimer::singleShot(0, [&, type] {
      QFileDialog* dialog = WaitForFileDialog();
      if (!dialog) return;
      // This is the object name of the name field in Qt's own dialog; a native dialog has no such
      // child.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        // Read before anything is typed, so it is what the dialog proposed. The second run accepts
        // it with Return alone.
        proposed = dialog->selectedFiles().value(0);
        if (type) {
          // Where a user would go first, then the name typed.
          dialog->setDirectory(QFileInfo(path).absolutePath());
          name->clear();
          QTest::keyClicks(name, QFileInfo(path).fileName());
        }
        QTest::keyClick(name, Qt::Key_Return);
      }
      if (dialog->isVisible()) dialog->reject();  // never leave the test waiting
    });
  };

  typeAndAccept(true);
  form().miOpen->trigger();
  QCOMPARE(form().store.InputFileName, std::string("example.txt"));
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());

  // Emptied so that the comparison after the second run proves the report was built again.
  form().meResult->clear();
  typeAndAccept(false);
  form().miOpen->trigger();
  QCOMPARE(proposed, path);
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());
  QVERIFY(harness->reports.empty());
}

void OpenTest::failureShownInTheRealMessageBox() {
  form().reportError = [this](const QString& message, const QString& details) {
    showErrorReport(&form(), message, details);
  };
  const QString missing = scratch.filePath(QStringLiteral("missing.txt"));
  bool shown = false;
  // Has to be set up before open(), which does not return until the modal box is closed.
  AnswerNextMessageBox([&](QMessageBox& box) {
    shown = true;
    // The box ends the message with a full stop that the error itself does not carry.
    QCOMPARE(box.text(), QStringLiteral("Cannot open file ") + missing + QLatin1Char('.'));
    QCOMPARE(box.windowTitle(), QStringLiteral("QALT.FA-Test"));
    QCOMPARE(box.icon(), QMessageBox::Critical);
    // Checked while the box is still up, so the busy cursor and the update brackets must be undone
    // before it appears.
    VerifyNothingLeftOpen(form());
  });
  harness->open(missing);
  // Without this the test would pass when no box came up, since the checks in the lambda would not
  // run.
  QVERIFY(shown);
  // A first run that fails leaves "Save" as start-up left it.
  CompareState(StateOf(form()), {form().meData, true, false, false, false, QString(), "", {}, QString()});
}

QTEST_MAIN(OpenTest)
#include "open_test.moc"
