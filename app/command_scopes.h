#pragma once
// Scoped guards for the Open command: every one is undone on every way out
// of the step that made it, a failure included.

#include <QApplication>
#include <QCursor>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

// A batch change of a view: the view does not repaint while the bracket is
// open and repaints once when it closes.
class UpdateBracket {
 public:
  explicit UpdateBracket(QWidget& view) : m_view(view), m_wasEnabled(view.updatesEnabled()) {
    m_view.setUpdatesEnabled(false);
  }
  ~UpdateBracket() { m_view.setUpdatesEnabled(m_wasEnabled); }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  QWidget& m_view;
  bool m_wasEnabled;
};

// What the report writer puts into a view is no edit of the user's: the
// view counts as unedited once the writing stops, however it stops.
class WrittenByTheProgram {
 public:
  explicit WrittenByTheProgram(QPlainTextEdit& view) : m_view(view) {}
  ~WrittenByTheProgram() { m_view.document()->setModified(false); }
  WrittenByTheProgram(const WrittenByTheProgram&) = delete;
  WrittenByTheProgram& operator=(const WrittenByTheProgram&) = delete;

 private:
  QPlainTextEdit& m_view;
};

// An application-wide cursor, in force until restore() or the end of scope.
class ScopedCursor {
 public:
  explicit ScopedCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(QCursor(shape)); }
  ~ScopedCursor() { restore(); }
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;

  void restore() {
    if (m_active) QApplication::restoreOverrideCursor();
    m_active = false;
  }

 private:
  bool m_active = true;
};
