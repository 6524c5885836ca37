// Every stop of the Tab key shows that it has the keyboard focus: each
// control looks different with the focus than without it.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "analysis_view.h"
#include "command_harness.h"
#include "heatmap_widget.h"
#include "warning_bar.h"

class FocusShownTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<CommandHarness> harness;
  TForm1& form() { return harness->form(); }

  // The widgets that Tab reaches from `start`, once round.
  QList<QWidget*> tabStops(QWidget* start) {
    QList<QWidget*> stops;
    start->setFocus(Qt::TabFocusReason);
    if (!QTest::qWaitFor([start] { return QApplication::focusWidget() == start; }, kSettleWaitMs)) return {};
    QWidget* now = QApplication::focusWidget();
    do {
      stops << now;
      QTest::keyClick(now, Qt::Key_Tab);
      now = QApplication::focusWidget();
    } while (now && now != stops.first() && stops.size() < 20);
    return stops;
  }

 private slots:
  void init() {
    // A text cursor that does not blink: what it shows does not depend on
    // the moment of the picture.
    QApplication::setCursorFlashTime(0);
    harness = std::make_unique<CommandHarness>();
  }
  void cleanup() { harness.reset(); }

  void everyTabStopShowsItsFocus();
};

void FocusShownTest::everyTabStopShowsItsFocus() {
  // A report with warnings: their Details button is a stop too.
  harness->open(Fixture("items_and_sum.txt"));
  QVERIFY(!form().warningBar->detailsButton()->isHidden());
  form().showMaximized();
  QVERIFY(QTest::qWaitForWindowActive(&form()));
  QStringList unseen;
  const auto check = [&](const QList<QWidget*>& stops) {
    for (QWidget* stop : stops) {
      stop->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY_WITH_TIMEOUT(stop->hasFocus(), kSettleWaitMs);
      const QImage focused = stop->grab().toImage();
      stop->clearFocus();
      QTRY_VERIFY_WITH_TIMEOUT(!stop->hasFocus(), kSettleWaitMs);
      const QImage unfocused = stop->grab().toImage();
      if (focused == unfocused)
        unseen << stop->metaObject()->className() + QStringLiteral(" ") + stop->objectName();
    }
  };
  const QList<QWidget*> windowStops = tabStops(form().meData);
  QVERIFY(windowStops.contains(form().warningBar->detailsButton()));
  QVERIFY(windowStops.contains(form().windowMenuButton()));
  check(windowStops);
  form().miAnalysis->trigger();
  const QList<QWidget*> viewStops = tabStops(form().analysisView->casesField);
  QVERIFY(viewStops.contains(form().analysisView->heatmap));
  QVERIFY(viewStops.contains(form().analysisView->summaryView));
  check(viewStops);
  QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
}

QTEST_MAIN(FocusShownTest)
#include "focus_shown_test.moc"
