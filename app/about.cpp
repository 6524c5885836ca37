#include "about.h"

#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "app_icon.h"
#include "shadow_label.h"
#include "ui_fonts.h"
#include "window_placement.h"

namespace {

constexpr QSize clientSize(298, 225);
// How far a label's text is narrowed, in percent of its width, and the
// smallest font it is shrunk to beyond that, so that its text fits its box.
constexpr int narrowestStretch = 75;
constexpr int smallestPixelSize = 8;

const char* const descriptionText =
    "Расчет частных коэффициентов корреляции \n"
    "и критерия адекватности выборки \n"
    // "КMO": a Cyrillic К, then the Latin letters M and O.
    "Кайзера-Мейера-Олкина (\u041AMO)";

// Whether every line of the label's text fits its fixed width (trailing
// spaces do not show, so they do not count).
bool textFits(const QLabel& label) {
  const QFontMetrics metrics(label.font());
  for (const QString& line : label.text().split(QLatin1Char('\n'))) {
    QString shown = line;
    while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
    if (metrics.horizontalAdvance(shown) > label.width()) return false;
  }
  return true;
}

// The boxes were laid out for a narrow font; a wider substitute would cut
// texts off at their right end. Such a label keeps the box's character
// height and is drawn narrower instead; only a text that no narrowing fits
// gets a smaller size.
void fitFontToBox(QLabel& label) {
  QFont font = label.font();
  for (int stretch = QFont::Unstretched - 1; !textFits(label) && stretch >= narrowestStretch; --stretch) {
    font.setStretch(stretch);
    label.setFont(font);
  }
  while (!textFits(label) && font.pixelSize() > smallestPixelSize) {
    font.setPixelSize(font.pixelSize() - 1);
    label.setFont(font);
  }
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(QStringLiteral("О программе"));
  setWindowIcon(QIcon(applicationPicture()));
  setFont(formFont());
  setModal(false);
  setFixedSize(clientSize);
  // A visible About box must not keep the application alive once the main
  // window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  createControls();
  nameControls();
  for (QLabel* label : Panel2->findChildren<QLabel*>())
    if (!label->text().isEmpty()) fitFontToBox(*label);
  centreOnScreen(*this);
}

void TAboutBox::createControls() {
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setGeometry(111, 196, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);

  Panel2 = new QFrame(this);
  Panel2->setGeometry(8, 8, 281, 185);
  // A sunken box with no mid line is a lowered outer and a raised inner bevel.
  Panel2->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel2->setLineWidth(1);

  WebLabel = new ShadowLabel(QStringLiteral("QALT.Partial Correlations"), Panel2);
  WebLabel->setGeometry(56, 10, 185, 15);
  QFont bold = font();
  bold.setBold(true);
  WebLabel->setFont(bold);
  WebLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  WebLabel->setWordWrap(true);
  WebLabel->setToolTip(QStringLiteral("RX Library Web Site"));

  AppIcon = new QLabel(Panel2);
  AppIcon->setPixmap(applicationPicture());
  AppIcon->move(12, 8);
  AppIcon->resize(AppIcon->pixmap().size());
  AppIcon->setToolTip(QStringLiteral("Click twice here!"));

  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
  const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
  Label1 = addLabel(QStringLiteral(" Version 1.01"), {13, 76, 62, 13}, left);
  Label2 = addLabel(tr("© QALT developers, 2026"), {13, 95, 152, 13}, left);

  Bevel1 = new QFrame(Panel2);
  Bevel1->setGeometry(5, 120, 271, 2);
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

  Label4 = addLabel(QStringLiteral("Contact points are: "), {16, 128, 250, 13}, centred);
  Label5 = addLabel(tr("Web: qalt.example.org"), {16, 147, 250, 13}, centred);
  Label6 = addLabel(tr("E-mail: qalt@example.org"), {8, 164, 250, 13}, centred);
  Label6->setWordWrap(true);
  Label3 = addLabel(QString::fromUtf8(descriptionText), {47, 28, 229, 39}, centred);
}

void TAboutBox::nameControls() {
  const std::pair<QWidget*, const char*> controls[] = {
      {OKButton, "OKButton"}, {Panel2, "Panel2"}, {WebLabel, "WebLabel"}, {AppIcon, "AppIcon"},
      {Label1, "Label1"},     {Label2, "Label2"}, {Bevel1, "Bevel1"},     {Label4, "Label4"},
      {Label5, "Label5"},     {Label6, "Label6"}, {Label3, "Label3"}};
  for (const auto& [control, name] : controls) control->setObjectName(QString::fromLatin1(name));
}

QLabel* TAboutBox::addLabel(const QString& text, const QRect& geometry, Qt::Alignment alignment) {
  auto* label = new QLabel(text, Panel2);
  label->setGeometry(geometry);
  label->setAlignment(alignment);
  return label;
}

void TAboutBox::OKButtonClick() { accept(); }

void TAboutBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}
