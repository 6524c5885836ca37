#pragma once
// The progress of a long computation over the pairs of variables, with a
// way out: Cancel, Escape and the close button all ask the work to stop.
// The dialog stays until the work has ended; it is modeless, so the main
// window can still be closed meanwhile.

#include <QDialog>

class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ProgressDialog(int pairs, QWidget* parent);

  void setPairsDone(int done);
  QProgressBar* bar() const { return m_bar; }
  QPushButton* cancelButton() const { return m_cancel; }

  // Escape, the Cancel button and the close button come here.
  void reject() override { emit cancelRequested(); }

 signals:
  void cancelRequested();

 private:
  QProgressBar* m_bar = nullptr;
  QPushButton* m_cancel = nullptr;
};
