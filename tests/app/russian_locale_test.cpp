// Under a Russian locale: what QALT adds beside its original texts speaks
// Russian, Qt's own dialogs and buttons too, and every original text (the
// menu's four commands, the dialogs' titles, the About box, the messages of
// failures and their box) stays exactly as it always was.

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <cstdlib>

#include "about.h"
#include "command_harness.h"
#include "data_options_dialog.h"
#include "error_report.h"
#include "heatmap_widget.h"
#include "shadow_label.h"
#include "translations.h"
#include "warning_bar.h"

namespace {

QStringList EntryTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* entry : menu.actions())
    if (!entry->isSeparator()) texts << entry->text();
  return texts;
}

}  // namespace

class RussianLocaleTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  TForm1& form() { return harness->form(); }

 private slots:
  void init() { harness = std::make_unique<CommandHarness>(); }
  void cleanup() { harness.reset(); }

  void additionsSpeakRussian();
  void originalTextsStayAsTheyWere();
  void qtsOwnButtonsSpeakRussian();
  void filtersReadAsTheirEnglishNames();
};

void RussianLocaleTest::additionsSpeakRussian() {
  QCOMPARE(form().miAnalysis->text(), QStringLiteral("&Анализ"));
  QCOMPARE(EntryTexts(*form().windowMenu()),
           (QStringList{"&Восстановить", "&Свернуть", "Р&азвернуть", "&Закрыть\tAlt+F4", "О программе"}));
  QCOMPARE(form().windowMenuButton()->toolTip(), QStringLiteral("Меню окна (Alt+Space)"));
  QCOMPARE(form().warningBar->detailsButton()->text(), QStringLiteral("Подробности…"));
  QCOMPARE(form().analysisView->exportButton->text(), QStringLiteral("&Экспорт…"));
  harness->open(Fixture("example.txt"));
  form().miAnalysis->trigger();
  QCOMPARE(form().analysisView->heatmap->title(), QStringLiteral("Частные корреляции, example.txt"));
  QCOMPARE(form().analysisView->heatmap->kmoLine(), QStringLiteral("КМО = 0,519"));
  harness->dialogs.clear();
  harness->cancelOpen();
  QCOMPARE(harness->dialogs.at(0).nameFilters,
           (QStringList{"Корреляционная матрица (*.txt *.csv *.tsv)", "Таблица данных (*.csv *.tsv *.txt)",
                        "Все файлы (*)"}));
  // The hint names the filter as the dialog lists it.
  harness->open(Fixture("cases.csv"));
  QCOMPARE(harness->reports.size(), 1u);
  QCOMPARE(harness->reports[0].message, QStringLiteral("Line 5: more rows than the 3 columns of values; a "
                                                       "correlation matrix is square"));
  QCOMPARE(harness->reports[0].details,
           QStringLiteral("Файл читается как исходные данные (наблюдения по переменным). Чтобы сначала "
                          "вычислить их корреляции, выберите в диалоге открытия тип файла «Таблица данных "
                          "(*.csv *.tsv *.txt)»."));
}

void RussianLocaleTest::originalTextsStayAsTheyWere() {
  QCOMPARE(form().windowTitle(), QStringLiteral("QALT - Partial Correlations"));
  QCOMPARE((QStringList{form().miOpen->text(), form().miSave->text(), form().miData->text(),
                        form().miResult->text()}),
           (QStringList{"&Open", "&Save", "&Data", "&Result"}));
  harness->cancelOpen();
  // Its dialog cancelled as Open's was.
  form().miSave->trigger();
  QCOMPARE(harness->dialogs.at(0).title, QStringLiteral("Открыть файл c корреляционной матрицей (*.txt)"));
  QCOMPARE(harness->dialogs.at(1).title, QStringLiteral("Запись результатов в Файл (*.txt)"));
  QCOMPARE(harness->dialogs.at(1).nameFilters, QStringList{"Result files (*.txt)"});

  TAboutBox& about = *form().aboutBox();
  QCOMPARE(about.windowTitle(), QStringLiteral("О программе"));
  QCOMPARE(about.OKButton->text(), QStringLiteral("OK"));
  QCOMPARE(about.Label1->text(), QStringLiteral(" Version 1.01"));
  QCOMPARE(about.Label4->text(), QStringLiteral("Contact points are: "));
  QCOMPARE(about.WebLabel->toolTip(), QStringLiteral("RX Library Web Site"));
  QCOMPARE(about.AppIcon->toolTip(), QStringLiteral("Click twice here!"));
  QCOMPARE(about.WebLabel->text(), QStringLiteral("QALT.Partial Correlations"));
  QCOMPARE(about.Label3->text(), QStringLiteral("Расчет частных коэффициентов корреляции \n"
                                                "и критерия адекватности выборки \n"
                                                "Кайзера-Мейера-Олкина (\u041AMO)"));
  // The notice and contact lines are the window's own, in Russian.
  QCOMPARE(about.Label2->text(), QStringLiteral("© Разработчики QALT, 2026"));

  // The failure's message and its box as always.
  QString caption, text;
  QStringList buttons;
  AnswerNextMessageBox([&](QMessageBox& box) {
    caption = box.windowTitle();
    text = box.text();
    for (const QAbstractButton* button : box.buttons()) buttons << button->text();
  });
  showErrorReport(&form(), messageOf(std::make_exception_ptr(std::bad_alloc())));
  QCOMPARE(caption, QStringLiteral("QALT.FA-Test"));
  QCOMPARE(text, QStringLiteral("Out of memory."));
  QCOMPARE(buttons, QStringList{"OK"});
}

void RussianLocaleTest::qtsOwnButtonsSpeakRussian() {
  QStringList buttons;
  AnswerNextMessageBox([&](QMessageBox& box) {
    for (const QAbstractButton* button : box.buttons()) buttons << button->text();
  });
  const QString reason =
      detailsOf(std::make_exception_ptr(qalt::CannotCreateFileError("/нет/r.txt", ENOENT)));
  showErrorReport(&form(), QStringLiteral("Cannot create file /нет/r.txt"), reason);
  QVERIFY2(buttons.contains(QStringLiteral("Показать подробности...")), qPrintable(buttons.join('|')));
  // The system's reason as Qt words it in Russian.
  QCOMPARE(reason, QStringLiteral("Причина, по сообщению системы: Файл или каталог не существует."));

  // The file dialogs' buttons.
  QString cancel;
  harness->inspectDialog = [&](QFileDialog& dialog) {
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
      if (button->isVisible() || !button->text().isEmpty()) cancel += button->text() + QLatin1Char('|');
  };
  form().show();
  harness->cancelOpen();
  QVERIFY2(cancel.contains(QStringLiteral("Отмена")), qPrintable(cancel));
}

void RussianLocaleTest::filtersReadAsTheirEnglishNames() {
  harness->inspectDialog = [](QFileDialog& dialog) {
    dialog.selectNameFilter(QStringLiteral("Таблица данных (*.csv *.tsv *.txt)"));
  };
  // The data options' dialog speaks Russian too.
  QString title;
  const std::function<bool(DataOptionsDialog&)> answer = form().runDataOptions;
  form().runDataOptions = [&](DataOptionsDialog& dialog) {
    title = dialog.windowTitle();
    return answer(dialog);
  };
  harness->open(Fixture("cases.csv"));
  QVERIFY(harness->reports.empty());
  QCOMPARE(form().store.CaseCount, std::optional<std::size_t>(6));
  QCOMPARE(title, QStringLiteral("Параметры данных"));
}

int main(int argc, char** argv) {
  // The locale as a Russian desktop session sets it, before Qt reads it.
  for (const char* name : {"LC_ALL", "LANG"}) setenv(name, "ru_RU.UTF-8", 1);
  setenv("LANGUAGE", "ru", 1);
  unsetenv("LC_MESSAGES");
  QApplication app(argc, argv);
  installTranslations();
  RussianLocaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "russian_locale_test.moc"
