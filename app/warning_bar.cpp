#include "warning_bar.h"

#include <QLabel>
#include <QPushButton>

WarningBar::WarningBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  m_text = new QLabel;
  // Names come from the file, and a name may look like markup.
  m_text->setTextFormat(Qt::PlainText);
  // A long sentence is cut at the window's edge rather than widening it;
  // the whole of it is a click away.
  m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  m_details = new QPushButton(tr("Details…"));
  addWidget(m_text, 1);
  addPermanentWidget(m_details);
  connect(m_details, &QPushButton::clicked, this, &WarningBar::detailsRequested);
  setWarnings({});
}

void WarningBar::setWarnings(const QStringList& warnings) {
  m_warnings = warnings;
  showText();
}

void WarningBar::setNote(const QString& note) {
  m_note = note;
  showText();
}

void WarningBar::showText() {
  QStringList shown = m_warnings;
  if (!m_note.isEmpty()) shown.append(m_note);
  m_text->setText(shown.join(QLatin1Char(' ')));
  m_text->setToolTip(shown.join(QLatin1Char('\n')));
  m_details->setVisible(!m_warnings.isEmpty());
  setVisible(!shown.isEmpty());
}
