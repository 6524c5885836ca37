// The desktop Open and Save commands given files a user might pick by
// mistake, and result files that cannot be written, through the real menu
// actions and file dialogs: each ends with the specified message, the views
// in a sound state, and an existing result file as it was.

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "child_process.h"
#include "command_harness.h"
#include "core/error.h"
#include "output/atomic_file.h"
#include "output_targets.h"

namespace {

const QByteArray kMatrix("3\r\n1 .6 .2\r\n.6 1 .5\r\n.2 .5 1\r\n");
const QByteArray kEarlier("the earlier result\r\n");

// The file size limit of this process lowered for a while, so that a write
// beyond it fails as on a full disk; SIGXFSZ ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lowered = {bytes, saved_.rlim_max};
    active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool active_ = false;
};

}  // namespace

class OpenSaveFaultsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }
  QString path(const char* name) const { return scratch.filePath(QString::fromUtf8(name)); }
  QString write(const char* name, const QByteArray& bytes) {
    WriteBytes(path(name), bytes);
    return path(name);
  }
  QStringList lines(QPlainTextEdit* view) const { return view->toPlainText().split('\n'); }
  QString onlyMessage() const {
    return harness->reports.size() == 1 ? harness->reports[0].message : QString();
  }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void fileDeletedAfterTheDataViewReadIt();
  void symbolicLinkLoop();
  void fileWithoutReadPermission();
  void binaryFile();
  void emptyFile();
  void saveWhileTheDiskFillsUp();
  void saveIntoAReadOnlyFolder();
  void saveOntoAFifoWritesIntoIt();
};

// The file goes the moment the data view has shown it, before the reader
// opens it: the reader's own message, with the data view's text kept.
void OpenSaveFaultsTest::fileDeletedAfterTheDataViewReadIt() {
  const QString file = write("vanishing.txt", kMatrix);
  QObject::connect(form().meData, &QPlainTextEdit::textChanged, form().meData, [&] {
    if (!form().meData->toPlainText().isEmpty()) QFile::remove(file);
  });
  harness->open(file);

  QCOMPARE(onlyMessage(), QStringLiteral("File not found"));
  QCOMPARE(form().meData->toPlainText(), QStringLiteral("3\n1 .6 .2\n.6 1 .5\n.2 .5 1\n"));
  QCOMPARE(form().store.InputFileName, std::string("vanishing.txt"));
  QVERIFY(form().meResult->toPlainText().isEmpty());
  QVERIFY(!form().miResult->isEnabled());
}

void OpenSaveFaultsTest::symbolicLinkLoop() {
  QVERIFY(QFile::link(path("loop-b.txt"), path("loop-a.txt")));
  QVERIFY(QFile::link(path("loop-a.txt"), path("loop-b.txt")));
  harness->open(path("loop-a.txt"));

  QCOMPARE(onlyMessage(), QStringLiteral("Cannot open file ") + path("loop-a.txt"));
  QVERIFY(form().meData->toPlainText().isEmpty());
  QVERIFY(form().store.InputFileName.empty());
}

void OpenSaveFaultsTest::fileWithoutReadPermission() {
  // Permissions do not hold root back, and a window cannot move to a child
  // that gives root up; the reader and qalt-report tests do that instead.
  if (::geteuid() == 0) QSKIP("root reads every file");
  const QString secret = write("secret.txt", kMatrix);
  QVERIFY(QFile::setPermissions(secret, {}));
  harness->open(secret);
  QCOMPARE(onlyMessage(), QStringLiteral("Cannot open file ") + secret);
}

// The data view shows the text up to the first NUL; the reader refuses
// the first token.
void OpenSaveFaultsTest::binaryFile() {
  const QString picture = write("picture.png", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  harness->open(picture);

  QCOMPARE(onlyMessage(), QStringLiteral("Invalid numeric input"));
  QCOMPARE(form().meData->toPlainText(), QStringLiteral("\u2030PNG\n\x1A\n"));
}

// Order 0: the empty table's lines, then the KMO quotient of zero sums fails.
void OpenSaveFaultsTest::emptyFile() {
  harness->open(write("empty.txt", QByteArray()));

  QCOMPARE(onlyMessage(), QStringLiteral("Invalid floating point operation"));
  QCOMPARE(lines(form().meResult), (QStringList{QStringLiteral("                Таблица частных корреляций"),
                                                QString(), "  ", "  ", QString()}));
}

// A report smaller than the write buffer: the disk fills up only when the
// buffer is flushed, which must still fail the Save.
void OpenSaveFaultsTest::saveWhileTheDiskFillsUp() {
  harness->open(Fixture("example.txt"));
  const QTemporaryDir folder;
  const QString result = folder.filePath(QStringLiteral("result.txt"));
  WriteBytes(result, kEarlier);
  {
    const FileSizeLimit limit(100);
    QVERIFY(limit.active());
    harness->save(result);
  }
  QCOMPARE(onlyMessage(), QStringLiteral("Stream write error"));
  QCOMPARE(FileBytes(result), kEarlier);
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"result.txt"});
}

// The writer that Save uses, run by an ordinary user, since root writes
// into any folder. The user confirmed replacing the file, and may write it:
// it is overwritten in place, since no new file can be made beside it.
void OpenSaveFaultsTest::saveIntoAReadOnlyFolder() {
  QVERIFY(QFile::setPermissions(scratch.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther));
  const QString folder = path("results");
  QVERIFY(QDir().mkdir(folder));
  const QString result = folder + "/result.txt";
  WriteBytes(result, kEarlier);
  QVERIFY(QFile::setPermissions(result,
                                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
  QVERIFY(
      QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

  const int status = qalt::testing_support::RunInChild(qalt::testing_support::DropRoot, [&] {
    try {
      qalt::output::WriteFileAtomically(QFile::encodeName(result).toStdString(), "a new result\r\n",
                                        qalt::output::UnwritableFolder::OverwriteInPlace);
    } catch (const qalt::Error&) {
      return 1;
    }
    return 0;
  });
  QVERIFY2(status != qalt::testing_support::kChildSetupFailed, "cannot give up root");
  QCOMPARE(status, 0);
  QCOMPARE(FileBytes(result), QByteArray("a new result\r\n"));
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"result.txt"});
}

// A pipe is written into, not replaced: its reader gets the saved file.
void OpenSaveFaultsTest::saveOntoAFifoWritesIntoIt() {
  harness->open(Fixture("example.txt"));
  const QTemporaryDir folder;
  const QString fifo = folder.filePath(QStringLiteral("fifo.txt"));
  QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  qalt::testing_support::FifoReader reader(QFile::encodeName(fifo).toStdString());
  harness->save(fifo);
  const std::string received = reader.Finish();
  QVERIFY(harness->reports.empty());

  const QString regular = folder.filePath(QStringLiteral("regular.txt"));
  harness->save(regular);
  QCOMPARE(QByteArray::fromStdString(received), FileBytes(regular));
  struct stat info;
  QVERIFY(::lstat(QFile::encodeName(fifo).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
  QCOMPARE(QDir(folder.path()).entryList(QDir::System | QDir::Files | QDir::Hidden),
           (QStringList{"fifo.txt", "regular.txt"}));
}

QTEST_MAIN(OpenSaveFaultsTest)
#include "open_save_faults_test.moc"
