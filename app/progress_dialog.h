#pragma once
// The progress of a long computation over the pairs of variables, with a
// way out: Cancel, Escape and the close button all ask the work to stop.
// The dialog stays until the work has ended; it is modeless, so the main
// window can still be closed meanwhile.

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QProgressBar;
class QPushButton;

class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  // `pairs`: how many the work computes; below 0 while the input is read.
  ProgressDialog(int pairs, QWidget* parent);

  // The input has been read: the pairs to come.
  void setPairsTotal(int pairs);
  bool reading() const { return m_pairs < 0; }

  // The pairs done so far, shown as "pair k of M" with the time left once
  // the rate is steady; all done, the work goes on with the warnings.
  void setPairsDone(int done);
  QLabel* phaseLabel() const { return m_phase; }
  QProgressBar* bar() const { return m_bar; }
  QPushButton* cancelButton() const { return m_cancel; }

  // Escape, the Cancel button and the close button come here.
  void reject() override { emit cancelRequested(); }

 signals:
  void cancelRequested();

 private:
  QProgressBar* m_bar = nullptr;
  QLabel* m_phase = nullptr;
  QElapsedTimer m_clock;
  int m_pairs = 0;
  QPushButton* m_cancel = nullptr;
};
