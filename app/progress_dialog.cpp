#include "progress_dialog.h"

#include <QHBoxLayout>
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

  m_bar = new QProgressBar;
  m_bar->setRange(0, pairs);
  m_bar->setValue(0);
  m_cancel = new QPushButton(tr("Cancel"));
  m_cancel->setDefault(true);
  connect(m_cancel, &QPushButton::clicked, this, &ProgressDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_bar);
  layout->addLayout(buttons);
}

void ProgressDialog::setPairsDone(int done) { m_bar->setValue(done); }
