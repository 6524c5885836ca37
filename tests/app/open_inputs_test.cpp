// The Open command with the files researchers have: the dialog's filters,
// delimited correlation matrices and data tables, and their failures.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "command_harness.h"
#include "error_report.h"

namespace {

const QString kMatrixFilter = QStringLiteral("Correlation matrix (*.txt *.csv *.tsv)");
const QString kDataFilter = QStringLiteral("Data table (*.csv *.tsv *.txt)");
const QString kAllFilter = QStringLiteral("All files (*)");
// Behind "Show Details…" when raw data were opened as a matrix.
const QString kDataTableHint = QStringLiteral(
    "The file reads as raw data (cases by variables). To compute their correlations first, choose \"Data "
    "table (*.csv *.tsv *.txt)\" as the file type in the open dialog.");

// Answers the next dialog under `filter`, as a user who picked it would.
void ChooseFilter(CommandHarness& harness, const QString& filter) {
  harness.inspectDialog = [filter](QFileDialog& dialog) { dialog.selectNameFilter(filter); };
}

}  // namespace

class OpenInputsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  TForm1& form() { return harness->form(); }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void tablesShowAsTheyAreWritten_data();
  void tablesShowAsTheyAreWritten();
  void dataBeyondTheViewShowTheirFirstPart();

  void threeFiltersWithTheMatrixFirst();
  void everyRunStartsOnTheDefaultFilter();
  void filterListsItsNamesRegardlessOfCase();
  void rCorrelationMatrixGivesTheSameReportAsTheMatrixFile_data();
  void rCorrelationMatrixGivesTheSameReportAsTheMatrixFile();
  void dataTableThroughItsFilter();
  void badTableShowsItsMessage_data();
  void badTableShowsItsMessage();
  void badTableInTheRealMessageBox();
  void rawDataAsAMatrixPointToTheirFilter_data();
  void rawDataAsAMatrixPointToTheirFilter();
  void aFifoIsReadOnce_data();
  void aFifoIsReadOnce();
  void closingTheWindowEndsTheWaitForAWriter();
};

void OpenInputsTest::threeFiltersWithTheMatrixFirst() {
  QString selected;
  harness->inspectDialog = [&](QFileDialog& dialog) { selected = dialog.selectedNameFilter(); };
  harness->cancelOpen();
  QCOMPARE(harness->dialogs.at(0).nameFilters, (QStringList{kMatrixFilter, kDataFilter, kAllFilter}));
  QCOMPARE(selected, kMatrixFilter);
  // The title is the one users know, whatever the filters.
  QCOMPARE(harness->dialogs.at(0).title, QStringLiteral("Открыть файл c корреляционной матрицей (*.txt)"));
}

void OpenInputsTest::everyRunStartsOnTheDefaultFilter() {
  ChooseFilter(*harness, kDataFilter);
  harness->open(Fixture("cases.csv"));
  QVERIFY(harness->reports.empty());
  QString selected;
  harness->inspectDialog = [&](QFileDialog& dialog) { selected = dialog.selectedNameFilter(); };
  harness->open(Fixture("r_write_csv.csv"));
  QCOMPARE(selected, kMatrixFilter);
  QVERIFY(harness->reports.empty());
  QVERIFY(form().store.CorrMatrix[0][1] == 0.6);  // read as a matrix, not as cases
}

void OpenInputsTest::filterListsItsNamesRegardlessOfCase() {
  QTemporaryDir folder;
  const QStringList all = {"A.TXT", "b.csv", "c.Tsv", "d.dat", "e.csv.bak"};
  for (const QString& name : all) WriteBytes(folder.filePath(name), "1");
  const QStringList delimited = {"A.TXT", "b.csv", "c.Tsv"};
  const std::vector<std::pair<QString, QStringList>> cases = {
      {kMatrixFilter, delimited}, {kDataFilter, delimited}, {kAllFilter, all}, {kMatrixFilter, delimited}};
  // One dialog run: the folder is listed once, then seen under each filter.
  harness->inspectDialog = [&](QFileDialog& dialog) {
    QVERIFY(!NamesListed(dialog, folder.path()).isEmpty());
    for (const auto& [filter, listed] : cases) {
      dialog.selectNameFilter(filter);
      // The model applies a new filter once the event loop has run.
      if (!QTest::qWaitFor([&] { return NamesShownNow(dialog, folder.path()) == listed; }, kDialogWaitMs))
        QCOMPARE(NamesShownNow(dialog, folder.path()), listed);
    }
  };
  harness->cancelOpen();
}

void OpenInputsTest::rCorrelationMatrixGivesTheSameReportAsTheMatrixFile_data() {
  QTest::addColumn<QString>("filter");
  QTest::newRow("correlation matrix") << kMatrixFilter;
  QTest::newRow("all files") << kAllFilter;
}

void OpenInputsTest::rCorrelationMatrixGivesTheSameReportAsTheMatrixFile() {
  QFETCH(QString, filter);
  ChooseFilter(*harness, filter);
  harness->open(Fixture("r_write_csv.csv"));
  QVERIFY(harness->reports.empty());
  // The names stay out of the report, which reads as the matrix file's.
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());
  QCOMPARE(form().store.VariableNames, (std::vector<std::string>{"a", "b", "c"}));
  QCOMPARE(form().store.InputFileName, std::string("r_write_csv.csv"));
  // The data view shows the file as it is, LF line ends and quotes.
  QCOMPARE(ViewLines(*form().meData), (QStringList{"\"\",\"a\",\"b\",\"c\"", "\"a\",1,0.6,0.2",
                                                   "\"b\",0.6,1,0.5", "\"c\",0.2,0.5,1", ""}));
  form().meResult->clear();
  harness->open(Fixture("example.txt"));
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());
}

void OpenInputsTest::dataTableThroughItsFilter() {
  // The case with NA is left out; the matrix file holds the correlations of
  // the six complete cases, as numpy's corrcoef gives them.
  harness->open(Fixture("cases_matrix.txt"));
  QVERIFY(harness->reports.empty());
  const QStringList fromMatrix = ViewLines(*form().meResult);

  ChooseFilter(*harness, kDataFilter);
  harness->open(Fixture("cases.csv"));
  QVERIFY(harness->reports.empty());
  QCOMPARE(ViewLines(*form().meResult), fromMatrix);
  const double numpy[3][3] = {{1, 0.49004372982710137, 0.7794228634059948},
                              {0.49004372982710137, 1, 0.3105295017040594},
                              {0.7794228634059948, 0.3105295017040594, 1}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) QVERIFY(std::abs(form().store.CorrMatrix[i][j] - numpy[i][j]) < 1e-14);
  }
  QCOMPARE(form().store.CaseCount, std::optional<std::size_t>(6));
  QCOMPARE(form().store.VariableNames, (std::vector<std::string>{"a", "b", "c"}));
  QCOMPARE(ViewLines(*form().meData).first(), QStringLiteral("a,b,c"));

  // As pandas writes it with its index, and as R writes it with row names:
  // the labels are no variable.
  QTemporaryDir folder;
  const QByteArray cases = FileBytes(Fixture("cases.csv"));
  const QList<QByteArray> lines = cases.split('\n');
  for (const bool quoted : {false, true}) {
    QByteArray labelled;
    for (int k = 0; k < lines.size() && !lines[k].isEmpty(); ++k) {
      const QByteArray label = k == 0 ? QByteArray() : QByteArray::number(quoted ? k : k - 1);
      labelled += (quoted ? "\"" + label + "\"" : label) + "," + lines[k] + "\n";
    }
    const QString path = folder.filePath(QStringLiteral("labelled.csv"));
    WriteBytes(path, labelled);
    harness->open(path);
    QVERIFY(harness->reports.empty());
    QCOMPARE(ViewLines(*form().meResult), fromMatrix);
    QCOMPARE(form().store.VariableNames, (std::vector<std::string>{"a", "b", "c"}));
  }

  // The same file under the matrix filter is a table that is not square.
  ChooseFilter(*harness, kMatrixFilter);
  harness->open(Fixture("cases.csv"));
  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Line 5: more rows than the 3 columns of values; a "
                                                       "correlation matrix is square"));
}

void OpenInputsTest::badTableShowsItsMessage_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("message");
  QTest::newRow("names differ") << kMatrixFilter << FileBytes(Fixture("names_differ.csv"))
                                << QStringLiteral(
                                       "Line 3, column 1: the row's name \"x\" differs from the "
                                       "header's name \"b\" for variable 2");
  QTest::newRow("a cell not a number") << kMatrixFilter << QByteArray("a;b\n1;x\n0,5;1\n")
                                       << QStringLiteral("Line 2, column 2: \"x\" is not a number");
  QTest::newRow("a case not a number")
      << kDataFilter << QByteArray("a,b\n1,2\n3,?\n5,1\n")
      << QStringLiteral("Line 3, column 2: \"?\" in variable \"b\" is not a number");
  QTest::newRow("a constant variable") << kDataFilter << QByteArray("a\tb\n1\t2\n3\t2\n5\t2\n")
                                       << QStringLiteral("The variable \"b\" is constant");
  QTest::newRow("a Ctrl-Z byte in a data table")
      << kDataFilter
      << QByteArray(
             "a,b\n1,2\n3,\x1A"
             "4\n5,1\n")
      << QStringLiteral("Line 3, column 2: a Ctrl-Z byte (0x1A); a table or data file ends only at its end");
  // The matrix-file rules and their messages are kept for everything else.
  QTest::newRow("matrix file") << kMatrixFilter << QByteArray("2\r\n1 x\r\n")
                               << QStringLiteral("Invalid numeric input");
}

void OpenInputsTest::badTableShowsItsMessage() {
  QFETCH(QString, filter);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, message);
  harness->open(Fixture("example.txt"));
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("bad.csv"));
  WriteBytes(path, bytes);
  ChooseFilter(*harness, filter);
  harness->open(path);
  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, message);
  QVERIFY(harness->reports[0].cursorNormal);
  // Shown as read, with the earlier report kept and out of reach.
  QCOMPARE(form().meData->toPlainText(), QString::fromLatin1(bytes).replace(QStringLiteral("\r\n"), "\n"));
  QCOMPARE(ViewLines(*form().meResult), ExampleReport());
  QVERIFY(!form().miResult->isEnabled());
  QVERIFY(form().miSave->isEnabled());
}

void OpenInputsTest::badTableInTheRealMessageBox() {
  form().reportError = [this](const QString& message, const QString& details) {
    showErrorReport(&form(), message, details);
  };
  QString shown;
  AnswerNextMessageBox([&](QMessageBox& box) {
    shown = box.text();
    QCOMPARE(box.windowTitle(), QStringLiteral("QALT.FA-Test"));
    QCOMPARE(box.icon(), QMessageBox::Critical);
  });
  harness->open(Fixture("names_differ.csv"));
  QCOMPARE(shown,
           QStringLiteral("Line 3, column 1: the row's name \"x\" differs from the header's name \"b\" "
                          "for variable 2."));
}

void OpenInputsTest::rawDataAsAMatrixPointToTheirFilter_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("details");
  QTest::newRow("more rows than columns") << kMatrixFilter << FileBytes(Fixture("cases.csv"))
                                          << QStringLiteral(
                                                 "Line 5: more rows than the 3 columns of values; a "
                                                 "correlation matrix is square")
                                          << kDataTableHint;
  QTest::newRow("a missing value, all files")
      << kAllFilter << QByteArray("a\tb\tc\n1\t2\t3\n2\tNA\t1\n3\t1\t2\n4\t4\t4\n5\t3\t1\n")
      << QStringLiteral("Line 3, column 2: \"NA\" is not a number") << kDataTableHint;
  // A file read as a matrix file whose computation fails gets none.
  QTest::newRow("without a header") << kMatrixFilter << QByteArray("1 2 3\n2 3 1\n4 5 1\n5 6 7\n")
                                    << QStringLiteral("Invalid floating point operation") << QString();
  // No hint where reading them as data would fail too, or did.
  QTest::newRow("not data either") << kMatrixFilter << QByteArray("a;b\n1;x\n0,5;1\n")
                                   << QStringLiteral("Line 2, column 2: \"x\" is not a number") << QString();
  QTest::newRow("through the data filter")
      << kDataFilter << QByteArray("a,b\n1,2\n3,?\n5,1\n")
      << QStringLiteral("Line 3, column 2: \"?\" in variable \"b\" is not a number") << QString();
}

void OpenInputsTest::rawDataAsAMatrixPointToTheirFilter() {
  QFETCH(QString, filter);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, message);
  QFETCH(QString, details);
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("raw.txt"));
  WriteBytes(path, bytes);
  ChooseFilter(*harness, filter);
  harness->open(path);
  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, message);
  if (details.isEmpty()) QVERIFY(!harness->reports[0].details.contains(QStringLiteral("Data table")));
  else QCOMPARE(harness->reports[0].details, details);
  QCOMPARE(form().store.InputFileName, std::string("raw.txt"));
}

void OpenInputsTest::aFifoIsReadOnce_data() {
  QTest::addColumn<QString>("fixture");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<int>("writerDelayMs");
  QTest::newRow("a matrix file, its writer there at once") << "example.txt" << kMatrixFilter << 0;
  QTest::newRow("a matrix file, its writer late") << "example.txt" << kMatrixFilter << 300;
  QTest::newRow("raw data") << "cases.csv" << kDataFilter << 100;
}

// A FIFO is read once: the data view shows what its writer wrote and the
// report is computed from the same bytes, both as from the regular file;
// the window waits for a writer that comes late, and holds the FIFO open no
// longer than it reads.
void OpenInputsTest::aFifoIsReadOnce() {
  QFETCH(QString, fixture);
  QFETCH(QString, filter);
  QFETCH(int, writerDelayMs);
  ChooseFilter(*harness, filter);
  harness->open(Fixture(fixture.toUtf8().constData()));
  QVERIFY(harness->reports.empty());
  const QStringList data = ViewLines(*form().meData), report = ViewLines(*form().meResult);

  const QTemporaryDir folder;
  const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo.txt")));
  QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
  const QByteArray bytes = FileBytes(Fixture(fixture.toUtf8().constData()));
  bool written = false;
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(writerDelayMs));
    // Opened once a reader has it open; given up after a while.
    for (int tries = 0; tries < 2000; ++tries) {
      const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
      ::close(fd);
      return;
    }
  });
  form().meResult->clear();
  ChooseFilter(*harness, filter);
  harness->open(QFile::decodeName(fifo));
  writer.join();
  QVERIFY(written);
  QVERIFY(harness->reports.empty());
  QCOMPARE(ViewLines(*form().meData), data);
  QCOMPARE(ViewLines(*form().meResult), report);
  QCOMPARE(form().store.InputFileName, std::string("fifo.txt"));
  // No reader is left: a writer that does not wait finds none.
  errno = 0;
  QCOMPARE(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
  QCOMPARE(errno, ENXIO);
}

// A FIFO whose writer never comes holds up neither the window nor the
// application's end: closing the window ends the wait, with no error box,
// and the FIFO is left with no reader.
void OpenInputsTest::closingTheWindowEndsTheWaitForAWriter() {
  const QTemporaryDir folder;
  const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("fifo.txt")));
  QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
  form().show();
  QVERIFY(QTest::qWaitForWindowExposed(&form()));
  bool opened = false;
  QTimer::singleShot(0, &form(), [&] {
    harness->open(QFile::decodeName(fifo));
    opened = true;
  });
  QTimer::singleShot(300, &form(), [&] { form().close(); });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });  // the way out if it hangs
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(opened);
  QVERIFY(harness->reports.empty());
  errno = 0;
  QCOMPARE(::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
  QCOMPARE(errno, ENXIO);
}

void OpenInputsTest::tablesShowAsTheyAreWritten_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("shown");
  const QByteArray names = "рост,вес,возраст\n1,2,3\n2,1,4\n3,4,1\n4,3,2\n5,5,6\n";
  const QString text = QString::fromUtf8(names);
  QTest::newRow("UTF-8") << names << text;
  QTest::newRow("UTF-8 with its byte-order mark") << QByteArray("\xEF\xBB\xBF") + names << text;
  // Not UTF-8: Windows-1251, as a matrix file shows.
  QTest::newRow("Windows-1251") << QByteArray("\xF0\xEE\xF1\xF2,b,c\n1,2,3\n2,1,4\n3,4,1\n4,3,2\n")
                                << QStringLiteral("рост,b,c\n1,2,3\n2,1,4\n3,4,1\n4,3,2\n");
}

// A table or raw data shows in the data view as it is written.
void OpenInputsTest::tablesShowAsTheyAreWritten() {
  QFETCH(QByteArray, bytes);
  QFETCH(QString, shown);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("names.csv"));
  WriteBytes(path, bytes);
  ChooseFilter(*harness, kDataFilter);
  harness->open(path);
  // (Names not in UTF-8 fail the reading, after the view has shown them.)
  QCOMPARE(form().meData->toPlainText(), shown);
}

// Raw data larger than the view show their first part, read-only, with a
// line that says so; the report is computed from every case.
void OpenInputsTest::dataBeyondTheViewShowTheirFirstPart() {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("many.csv"));
  QByteArray text = "x,y,z\n";
  int cases = 0;
  while (text.size() <= static_cast<qsizetype>(qalt::kDataViewCapacity) + 100000) {
    text += QByteArray::number(cases % 7) + "," + QByteArray::number((cases * 3) % 11) + "," +
            QByteArray::number((cases % 13) * (cases % 13) % 13) + "\n";
    ++cases;
  }
  WriteBytes(path, text);
  ChooseFilter(*harness, kDataFilter);
  harness->open(path);
  QVERIFY(harness->reports.empty());
  const QString shown = form().meData->toPlainText();
  QVERIFY(shown.startsWith(QStringLiteral("x,y,z\n0,0,0\n")));
  QVERIFY2(shown.endsWith(QStringLiteral(" MB are shown; the report is computed from the whole file.]")),
           qPrintable(shown.right(120)));
  QVERIFY(form().meData->isReadOnly());
  QCOMPARE(form().store.CaseCount, std::optional<std::int64_t>(cases));
  // The next file shows whole, to be edited as ever.
  harness->open(Fixture("example.txt"));
  QVERIFY(!form().meData->isReadOnly());
}

QTEST_MAIN(OpenInputsTest)
#include "open_inputs_test.moc"
