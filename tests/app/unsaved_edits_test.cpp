// Edits of the report are never lost without a word: the next Open and
// closing the window ask first while the result view holds edits not yet
// saved, and nothing asks when there are none.

#include <QMessageBox>
#include <QPlainTextEdit>

#include "command_harness.h"

namespace {

const QString kQuestionCaption = QStringLiteral("QALT.FA-Test");

// Every message box shown meanwhile, answered with `answer`.
class QuestionWatch {
 public:
  explicit QuestionWatch(QMessageBox::StandardButton answer) {
    QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == m_answered) return;
      m_answered = box;
      shown.push_back({box->windowTitle(), box->text(), box->button(QMessageBox::Save)->text(),
                       box->button(QMessageBox::Discard)->text(), box->button(QMessageBox::Cancel)->text(),
                       box->escapeButton() == box->button(QMessageBox::Cancel)});
      box->button(answer)->click();
    });
    m_poll.start(10);
  }

  struct Seen {
    QString caption, text, save, discard, goBack;
    bool escapeGoesBack;
  };
  std::vector<Seen> shown;

 private:
  QTimer m_poll;
  QPointer<QMessageBox> m_answered;
};

}  // namespace

class UnsavedEditsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  QTemporaryDir scratch;
  TForm1& form() { return harness->form(); }

  void typeIntoReport() {
    form().miResultClick();
    TypeText(*form().meResult, QStringLiteral("правка"));
  }
  // Closes the window from inside the event loop; whether the loop ended.
  bool closeEndsTheApplication() {
    form().show();
    QTimer::singleShot(0, &form(), [this] {
      form().close();
      if (form().isVisible()) QCoreApplication::exit(1);
    });
    QTimer::singleShot(20000, [] { QCoreApplication::exit(2); });  // the way out if it hangs
    return QApplication::exec() == 0;
  }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void nothingAsksWithoutEdits();
  void openAsksAboutTypedEdits_data();
  void openAsksAboutTypedEdits();
  void savingFirstThenOpens();
  void closingAsksAboutTypedEdits_data();
  void closingAsksAboutTypedEdits();
};

void UnsavedEditsTest::nothingAsksWithoutEdits() {
  QuestionWatch watch(QMessageBox::Cancel);
  harness->open(Fixture("example.txt"));
  // The report the program wrote, also a partial one, is no edit.
  harness->open(Fixture("singular_minor.txt"));
  harness->cancelOpen();
  harness->open(Fixture("example.txt"));
  // Saved edits are not at risk any more.
  typeIntoReport();
  harness->save(scratch.filePath(QStringLiteral("saved.txt")));
  harness->cancelOpen();
  QCOMPARE(harness->dialogs.size(), 6u);
  QVERIFY(closeEndsTheApplication());
  QCOMPARE(watch.shown.size(), 0u);
}

void UnsavedEditsTest::openAsksAboutTypedEdits_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("opened");
  QTest::newRow("discard") << int(QMessageBox::Discard) << true;
  QTest::newRow("go back") << int(QMessageBox::Cancel) << false;
}

void UnsavedEditsTest::openAsksAboutTypedEdits() {
  QFETCH(int, answer);
  QFETCH(bool, opened);
  harness->open(Fixture("example.txt"));
  typeIntoReport();
  const QString edited = form().meResult->toPlainText();
  QuestionWatch watch(static_cast<QMessageBox::StandardButton>(answer));
  harness->open(Fixture("pair.txt"));

  QCOMPARE(watch.shown.size(), 1u);
  const QuestionWatch::Seen& question = watch.shown[0];
  QCOMPARE(question.caption, kQuestionCaption);
  QCOMPARE(question.text,
           QStringLiteral("Изменения в результатах не сохранены: открытие нового файла заменит "
                          "их. Сохранить изменения?"));
  QCOMPARE(question.save, QStringLiteral("&Сохранить"));
  QCOMPARE(question.discard, QStringLiteral("&Не сохранять"));
  QCOMPARE(question.goBack, QStringLiteral("Отмена"));
  QVERIFY(question.escapeGoesBack);
  // Going back runs no dialog and leaves the window as it was.
  QCOMPARE(harness->dialogs.size(), opened ? 2u : 1u);
  QCOMPARE(form().store.InputFileName, std::string(opened ? "pair.txt" : "example.txt"));
  QCOMPARE(form().meResult->toPlainText() == edited, !opened);
  QCOMPARE(form().frontView(), opened ? form().meData : form().meResult);
  QVERIFY(harness->reports.empty());
}

void UnsavedEditsTest::savingFirstThenOpens() {
  harness->open(Fixture("example.txt"));
  typeIntoReport();
  const QString edited = form().meResult->toPlainText();
  const QString saved = scratch.filePath(QStringLiteral("edited.txt"));
  form().runDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(dialog.acceptMode() == QFileDialog::AcceptSave ? saved : Fixture("pair.txt"));
    return true;
  };
  QuestionWatch watch(QMessageBox::Save);
  form().miOpen->trigger();
  QCOMPARE(watch.shown.size(), 1u);
  QVERIFY(FileBytes(saved).startsWith(QByteArray("                \xD2\xE0\xE1\xEB\xE8\xF6\xE0")));
  QVERIFY(FileBytes(saved).contains("\xEF\xF0\xE0\xE2\xEA\xE0"));  // "правка" in Windows-1251
  QCOMPARE(form().store.InputFileName, std::string("pair.txt"));
  QVERIFY(form().meResult->toPlainText() != edited);
  QVERIFY(harness->reports.empty());
}

void UnsavedEditsTest::closingAsksAboutTypedEdits_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("saveDialogAnswered");
  QTest::addColumn<bool>("closes");
  QTest::newRow("discard") << int(QMessageBox::Discard) << false << true;
  QTest::newRow("go back") << int(QMessageBox::Cancel) << false << false;
  QTest::newRow("save") << int(QMessageBox::Save) << true << true;
  QTest::newRow("save, its dialog cancelled") << int(QMessageBox::Save) << false << false;
}

void UnsavedEditsTest::closingAsksAboutTypedEdits() {
  QFETCH(int, answer);
  QFETCH(bool, saveDialogAnswered);
  QFETCH(bool, closes);
  harness->open(Fixture("example.txt"));
  typeIntoReport();
  const QString saved = scratch.filePath(QString::fromUtf8(QTest::currentDataTag()) + QStringLiteral(".txt"));
  form().runDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(saved);
    return saveDialogAnswered;
  };
  QuestionWatch watch(static_cast<QMessageBox::StandardButton>(answer));
  QCOMPARE(closeEndsTheApplication(), closes);
  QCOMPARE(watch.shown.size(), 1u);
  QCOMPARE(watch.shown[0].caption, kQuestionCaption);
  QCOMPARE(watch.shown[0].text,
           QStringLiteral("Изменения в результатах не сохранены: при закрытии программы они "
                          "будут потеряны. Сохранить изменения?"));
  QCOMPARE(QFileInfo::exists(saved), saveDialogAnswered);
  QCOMPARE(form().isVisible(), !closes);
}

QTEST_MAIN(UnsavedEditsTest)
#include "unsaved_edits_test.moc"
