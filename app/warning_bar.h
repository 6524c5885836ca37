#pragma once
// The status line under the views: the warnings about the report shown, with
// a button that opens them all in a box. Hidden while there are none, so the
// window looks as it always did for a sound matrix.

#include <QStatusBar>
#include <QStringList>

class QLabel;
class QPushButton;

class WarningBar : public QStatusBar {
  Q_OBJECT

 public:
  explicit WarningBar(QWidget* parent = nullptr);

  // Shows `warnings` (one sentence each), or clears and hides the line.
  void setWarnings(const QStringList& warnings);
  // A remark after the warnings, which is no warning: why the report took
  // long. The line shows while there is either.
  void setNote(const QString& note);
  const QString& note() const { return m_note; }
  const QStringList& warnings() const { return m_warnings; }
  QLabel* textLabel() const { return m_text; }
  QPushButton* detailsButton() const { return m_details; }

 signals:
  // The user asked to see every warning.
  void detailsRequested();

 private:
  void showText();

  QStringList m_warnings;
  QString m_note;
  QLabel* m_text = nullptr;
  QPushButton* m_details = nullptr;
};
