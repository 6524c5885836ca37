#include "progress_dialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "error_report.h"

namespace {

constexpr int dialogWidth = 320;

}  // namespace

ProgressDialog::ProgressDialog(int pairs, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle(QString::fromUtf8(applicationTitle));
  setModal(false);
  // Never what keeps the application running once the main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setMinimumWidth(dialogWidth);

  m_phase = new QLabel;
  m_bar = new QProgressBar;
  m_cancel = new QPushButton(tr("Cancel"));
  m_cancel->setDefault(true);
  connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_phase);
  layout->addWidget(m_bar);
  layout->addLayout(buttons);
  setPairsTotal(pairs);
}

void ProgressDialog::setPairsTotal(int pairs) {
  m_pairs = pairs;
  if (pairs < 0) {
    // How long reading takes is not known: the bar only moves.
    m_bar->setRange(0, 0);
    m_phase->setText(tr("Reading the file"));
    return;
  }
  m_clock.start();
  m_bar->setRange(0, pairs);
  setPairsDone(0);
}

namespace {

// "1 min 5 s", "12 s".
QString duration(qint64 seconds) {
  if (seconds < 60) return QCoreApplication::translate("ProgressDialog", "%1 s").arg(seconds);
  return QCoreApplication::translate("ProgressDialog", "%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
}

}  // namespace

void ProgressDialog::setPairsDone(int done) {
  if (m_pairs < 0) return;
  m_bar->setValue(done);
  if (m_pairs > 0 && done >= m_pairs) {
    m_phase->setText(tr("Partial correlations done; checking the result"));
    return;
  }
  QString text = tr("Partial correlations: pair %1 of %2").arg(done).arg(m_pairs);
  // The time left once a twentieth is done and two seconds have passed: by
  // then the rate is steady enough to say.
  const qint64 elapsed = m_clock.elapsed();
  if (done > 0 && done * 20LL >= m_pairs && elapsed >= 2000) {
    const qint64 left = elapsed * (m_pairs - done) / done / 1000;
    text += tr(", about %1 left").arg(duration(left));
  }
  m_phase->setText(text);
}
