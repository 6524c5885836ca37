// The About box: its frame, controls and texts, and how it answers OK,
// Enter, Escape and its close button.

#include <QAction>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <memory>
#include <set>

#include "qalt_windows.h"
#include "shadow_label.h"

namespace {

// Builds the program's windows afresh for each test function and data row, then drives the About
// box with simulated clicks, keys and show or close calls. The checks read the box's own widgets,
// and the main window's Open item serves as the witness of whether OK was taken: it starts
// disabled and only the OK paths may enable it. Layout is checked from a table of control names,
// rectangles and texts, while the shadow test stands apart and compares pixels of a label it makes
// itself. Tests that depend on placement or key input wait for the window system before they look.
const char* const kDescription =
    "Расчет частных коэффициентов корреляции \n"
    "и критерия адекватности выборки \n"
    "Кайзера-Мейера-Олкина (\u041A\u004D\u004F)";

// The range is Unicode's Cyrillic block, so a Latin look-alike fails: Latin M is 0x004D, Cyrillic
// М is 0x041C.
bool IsCyrillic(QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; }

using Pixels = std::set<std::pair<int, int>>;

// Matches the whole 32-bit value, alpha included. The image must therefore be opaque, as the
// caller's conversion to Format_RGB32 makes it, because qRgb sets alpha to 255. The result is a
// set so that a neighbour can be looked up by its coordinates.
Pixels PixelsOf(const QImage& image, QRgb colour) {
  Pixels found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) found.insert({x, y});
  return found;
}

}  // namespace

class AboutBoxTest : public QObject {
  Q_OBJECT

 private:
  // The box as start-up builds it, with the main window's "Open" item that
  // its OK makes available.
  std::unique_ptr<QaltWindows> windows;
  // Both pointers refer into what `windows` owns; they are valid only from init() to cleanup() and
  // must not be deleted.
  TAboutBox* box = nullptr;
  QAction* openItem = nullptr;

 private slots:
  // Qt Test runs this before each test function, and before each row of a data-driven one, so an
  // Open item enabled by one test cannot leak into the next.
  void init() {
    windows = std::make_unique<QaltWindows>();
    box = &windows->AboutBox;
    openItem = windows->Form1.miOpen;
  }
  void cleanup() { windows.reset(); }

  void frameIsAFixedModelessDialog();
  void controls_data();
  void controls();
  void descriptionHasItsExactLetters();
  void fontsAndSettings();
  void everyTextFitsItsBox();
  void linesKeepTheBoxCharacterHeight();
  void shadowIsTheTextMovedRightAndDown();
  void okHidesAndEnablesOpen();
  void enterPressesOk();
  void escapeDoesNothing();
  void closeButtonOnlyHides();
  void showingAgainChangesNothing();
};

void AboutBoxTest::frameIsAFixedModelessDialog() {
  QCOMPARE(box->windowTitle(), QStringLiteral("О программе"));
  QVERIFY(!box->isVisible());
  QVERIFY(!box->isModal());
  QCOMPARE(box->size(), QSize(298, 225));
  QCOMPARE(box->minimumSize(), box->maximumSize());
  const Qt::WindowFlags flags = box->windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  // Passes only if neither hint is set, since the mask holds both.
  QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(!box->windowIcon().isNull());
  // value(0) gives an invalid size when the icon lists none, so the comparison fails rather than
  // reading past the list.
  QCOMPARE(box->windowIcon().availableSizes().value(0), QSize(32, 32));

  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box));
  // The limit is on |dx| + |dy|: a centre off by (4, 4) passes, one off by (5, 4) does not.
  const QPoint screenCentre = box->screen()->availableGeometry().center();
  // Placed before the window manager adds its frame, so within its width.
  QVERIFY((box->frameGeometry().center() - screenCentre).manhattanLength() <= 8);
}

void AboutBoxTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("text");  // the label's or button's; "-" for none

  QTest::newRow("OKButton") << "OKButton" << QRect(111, 196, 75, 25) << "OK";
  QTest::newRow("Panel2") << "Panel2" << QRect(8, 8, 281, 185) << "-";
  QTest::newRow("WebLabel") << "WebLabel" << QRect(56, 10, 185, 15) << "QALT.Partial Correlations";
  // An empty text is still compared, unlike "-": the icon's label must carry no text.
  QTest::newRow("AppIcon") << "AppIcon" << QRect(12, 8, 32, 32) << "";
  QTest::newRow("Label1") << "Label1" << QRect(13, 76, 62, 13) << " Version 1.01";
  QTest::newRow("Bevel1") << "Bevel1" << QRect(5, 120, 271, 2) << "-";
  QTest::newRow("Label4") << "Label4" << QRect(16, 128, 250, 13) << "Contact points are: ";
  QTest::newRow("Label3") << "Label3" << QRect(47, 28, 229, 39) << QString::fromUtf8(kDescription);
  // Our own texts; only their places are fixed.
  QTest::newRow("Label2") << "Label2" << QRect(13, 95, 152, 13) << "-";
  QTest::newRow("Label5") << "Label5" << QRect(16, 147, 250, 13) << "-";
  QTest::newRow("Label6") << "Label6" << QRect(8, 164, 250, 13) << "-";
}

void AboutBoxTest::controls() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, text);
  // The search goes down through nested children, so it also finds the controls on Panel2 by their
  // object names.
  auto* control = box->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->geometry(), geometry);
  // Everything but the button lies on the panel, placed relative to it.
  QCOMPARE(control->parentWidget(), name == "OKButton" || name == "Panel2"
                                        ? static_cast<QWidget*>(box)
                                        : static_cast<QWidget*>(box->Panel2));
  // Leaves before the casts below, which only suit rows that name a label or the button.
  if (text == "-") return;
  if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), text);
  else QCOMPARE(qobject_cast<QPushButton*>(control)->text(), text);
}

void AboutBoxTest::descriptionHasItsExactLetters() {
  const QString text = box->Label3->text();
  const QStringList lines = text.split('\n');
  // Must come before the lines are indexed.
  QCOMPARE(lines.size(), 3);
  QVERIFY(lines[0].endsWith(' ') && lines[1].endsWith(' '));
  // "(КMO)": a Cyrillic К, then Latin M and O; every other letter Cyrillic.
  const qsizetype km = text.indexOf(QStringLiteral("(\u041AMO)"));
  QVERIFY(km > 0);
  // km is the index of the bracket, so km + 1 is the Cyrillic К, which is checked like the rest,
  // and km + 2 and km + 3 are the two Latin letters left out.
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i].isLetter() && i != km + 2 && i != km + 3)
      QVERIFY2(IsCyrillic(text[i]), qPrintable(QString("letter %1").arg(i)));
  QCOMPARE(box->Label3->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void AboutBoxTest::fontsAndSettings() {
  // The expected family depends on the machine: the requested one where it is installed, otherwise
  // the application's font.
  const QString family = QFontDatabase::hasFamily("MS Sans Serif") ? QStringLiteral("MS Sans Serif")
                                                                   : QApplication::font().family();
  QCOMPARE(box->font().family(), family);
  QCOMPARE(box->font().pixelSize(), 11);
  QCOMPARE(box->Label4->font().pixelSize(), 11);
  QVERIFY(box->WebLabel->font().bold());
  QVERIFY(box->WebLabel->wordWrap());
  QCOMPARE(box->WebLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  QCOMPARE(box->WebLabel->toolTip(), QStringLiteral("RX Library Web Site"));
  QCOMPARE(box->AppIcon->toolTip(), QStringLiteral("Click twice here!"));
  QCOMPARE(box->AppIcon->pixmap().size(), QSize(32, 32));
  QVERIFY(box->Label6->wordWrap());
  QVERIFY(box->OKButton->isDefault());
  for (QLabel* ours : {box->Label2, box->Label5, box->Label6}) QVERIFY(!ours->text().isEmpty());
}

void AboutBoxTest::everyTextFitsItsBox() {
  // Whatever font stands in for the requested one, no text is cut off.
  for (QLabel* label : box->Panel2->findChildren<QLabel*>()) {
    const QFontMetrics metrics(label->font());
    // Also fails for a font sized in points, for which pixelSize() is -1.
    QVERIFY(label->font().pixelSize() >= 8);
    for (const QString& line : label->text().split('\n')) {
      // Trailing spaces leave no ink, so they may run past the edge; the description's first two
      // lines end with one.
      const QString shown = QString(line).replace(QRegularExpression(" +$"), "");
      QVERIFY2(metrics.horizontalAdvance(shown) <= label->width(), qPrintable(line));
    }
    // One line height for each line, with two pixels of slack. For Label3, 39 high with three
    // lines, a height of 13 gives 39 <= 41 and passes; 14 gives 42 and fails.
    QVERIFY(metrics.height() * label->text().count('\n') + metrics.height() <= label->height() + 2);
  }
}

void AboutBoxTest::linesKeepTheBoxCharacterHeight() {
  // A text too wide for its box in a substitute font is drawn narrower, at
  // the box's character height, and its lines stack within the box's height.
  for (QLabel* label : box->Panel2->findChildren<QLabel*>()) {
    // Skips the icon's label, which shows a pixmap and has no text to measure.
    if (label->text().isEmpty()) continue;
    QCOMPARE(label->font().pixelSize(), 11);
    const QFontMetrics metrics(label->font());
    // Stricter than the height check in everyTextFitsItsBox: it uses line spacing and allows no
    // slack, so Label3's three lines may take at most 13 pixels each.
    QVERIFY2(metrics.lineSpacing() * (label->text().count('\n') + 1) <= label->height(),
             qPrintable(label->objectName()));
  }
}

void AboutBoxTest::shadowIsTheTextMovedRightAndDown() {
  // Pure colours and no antialiasing, so every pixel is text, shadow or
  // background.
  ShadowLabel label(QStringLiteral("QALT.Partial Correlations"));
  QFont font = label.font();
  font.setStyleStrategy(QFont::NoAntialias);
  font.setPixelSize(13);
  label.setFont(font);
  QPalette colours = label.palette();
  colours.setColor(QPalette::Window, Qt::white);
  colours.setColor(QPalette::Light, Qt::red);
  colours.setColor(QPalette::WindowText, Qt::blue);
  label.setPalette(colours);
  label.resize(220, 24);
  const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);

  const Pixels text = PixelsOf(image, qRgb(0, 0, 255));
  const Pixels shadow = PixelsOf(image, qRgb(255, 0, 0));
  QVERIFY(!text.empty());
  QVERIFY(!shadow.empty());
  // Together the two loops fix the offset at exactly one pixel right and one down. A shadow pixel
  // at (6, 8) needs text at (5, 7); a text pixel at (5, 7) needs (6, 8) to be shadow, or text that
  // covers the shadow there.
  for (auto [x, y] : shadow) QVERIFY(text.count({x - 1, y - 1}));
  for (auto [x, y] : text) QVERIFY(text.count({x + 1, y + 1}) || shadow.count({x + 1, y + 1}));
}

void AboutBoxTest::okHidesAndEnablesOpen() {
  // The second round shows that a box hidden by OK can be shown and dismissed again, with Open
  // already enabled.
  for (int round = 0; round < 2; ++round) {
    box->show();
    QTest::mouseClick(box->OKButton, Qt::LeftButton);
    QVERIFY(!box->isVisible());
    QVERIFY(openItem->isEnabled());
  }
}

void AboutBoxTest::enterPressesOk() {
  box->show();
  // Key handling can depend on the window being active, so the key is sent only after that.
  QVERIFY(QTest::qWaitForWindowActive(box));
  QTest::keyClick(box, Qt::Key_Enter);
  QVERIFY(!box->isVisible());
  QVERIFY(openItem->isEnabled());
}

void AboutBoxTest::escapeDoesNothing() {
  box->show();
  QVERIFY(QTest::qWaitForWindowActive(box));
  QTest::keyClick(box, Qt::Key_Escape);
  // Qt's own dialogs close on Escape by default, so this would catch a return to that behaviour.
  QVERIFY(box->isVisible());
  QVERIFY(!openItem->isEnabled());
}

void AboutBoxTest::closeButtonOnlyHides() {
  box->show();
  // close() returns true only if the box accepted the close; Open staying disabled then tells this
  // path from OK.
  QVERIFY(box->close());
  QVERIFY(!box->isVisible());
  QVERIFY(!openItem->isEnabled());
  // Still there to be shown again.
  box->show();
  QVERIFY(box->isVisible());
}

void AboutBoxTest::showingAgainChangesNothing() {
  box->show();
  QVERIFY(QTest::qWaitForWindowExposed(box));
  // Recorded only once the window is exposed, so that its first placement is not taken for a move
  // caused by the second show().
  const QRect placed = box->frameGeometry();
  box->OKButton->setFocus();
  box->show();
  QCOMPARE(box->frameGeometry(), placed);
  QVERIFY(box->OKButton->hasFocus());
  QVERIFY(!openItem->isEnabled());
}

QTEST_MAIN(AboutBoxTest)
#include "about_box_test.moc"
