// Where the file dialogs start: the application's own folder where it can
// be used, else the user's documents folder.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <unistd.h>

#include "file_dialogs.h"
#include "gui_test_support.h"

namespace {

constexpr uid_t kNobody = 65534;

// Root reads and writes every folder whatever its mode, so a folder's mode
// is judged as an ordinary user would meet it.
bool UsableAsOrdinaryUser(const QString& path, FolderUse use) {
  if (::geteuid() != 0) return folderUsable(path, use);
  if (::setresuid(kNobody, kNobody, 0) != 0) qFatal("cannot act as an ordinary user");
  const bool usable = folderUsable(path, use);
  if (::setresuid(0, 0, 0) != 0) qFatal("cannot return to root");
  return usable;
}

}  // namespace

class DialogFolderTest : public QObject {
  Q_OBJECT

 private slots:
  void folderUsableByMode_data();
  void folderUsableByMode();
  void documentsFolderOrHome_data();
  void documentsFolderOrHome();
  void initialFolderFallsBackToDocuments();
};

void DialogFolderTest::folderUsableByMode_data() {
  QTest::addColumn<QString>("kind");  // "folder", "file" or "missing"
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("forOpen");
  QTest::addColumn<bool>("forSave");

  QTest::newRow("everyone's") << "folder" << 0777 << true << true;
  QTest::newRow("read-only, as installed") << "folder" << 0555 << true << false;
  QTest::newRow("write-only: saving needs no listing") << "folder" << 0333 << false << true;
  QTest::newRow("not searchable") << "folder" << 0666 << false << false;
  QTest::newRow("no access") << "folder" << 0 << false << false;
  QTest::newRow("missing") << "missing" << 0777 << false << false;
  QTest::newRow("a file of that name") << "file" << 0777 << false << false;
}

void DialogFolderTest::folderUsableByMode() {
  QFETCH(QString, kind);
  QFETCH(int, mode);
  QFETCH(bool, forOpen);
  QFETCH(bool, forSave);
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  // Reachable for the ordinary user the check may run as.
  QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
  const QString path = scratch.filePath(QStringLiteral("Data"));
  if (kind == "folder") QVERIFY(QDir().mkdir(path));
  if (kind == "file") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  if (kind != "missing") QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

  const bool usableForOpen = UsableAsOrdinaryUser(path, FolderUse::Reading);
  const bool usableForSave = UsableAsOrdinaryUser(path, FolderUse::Writing);
  // Removable again by the test's own user.
  if (kind == "folder") QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
  QCOMPARE(usableForOpen, forOpen);
  QCOMPARE(usableForSave, forSave);
}

void DialogFolderTest::documentsFolderOrHome_data() {
  QTest::addColumn<bool>("hasDocuments");
  QTest::newRow("documents folder") << true;
  QTest::newRow("none: home") << false;
}

void DialogFolderTest::documentsFolderOrHome() {
  QFETCH(bool, hasDocuments);
  QTemporaryDir home;
  QVERIFY(home.isValid());
  const ScopedEnvironment homeSet("HOME", QFile::encodeName(home.path()));
  // No user-dirs file of the machine's user renames the documents folder.
  const ScopedEnvironment configSet("XDG_CONFIG_HOME",
                                    QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  const QString documents = home.filePath(QStringLiteral("Documents"));
  if (hasDocuments) QVERIFY(QDir().mkdir(documents));
  QCOMPARE(documentsFolder(), hasDocuments ? documents : home.path());
}

void DialogFolderTest::initialFolderFallsBackToDocuments() {
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const QString missing = scratch.filePath(QStringLiteral("missing"));
  for (FolderUse use : {FolderUse::Reading, FolderUse::Writing}) {
    QCOMPARE(initialFolder(scratch.path(), use), scratch.path());
    QCOMPARE(initialFolder(missing, use), documentsFolder());
  }
}

QTEST_GUILESS_MAIN(DialogFolderTest)
#include "dialog_folder_test.moc"
