#pragma once
// Scoped guards for the Open command: every one is undone on every way out
// of the step that made it, a failure included.

#include <QApplication>
#include <QCursor>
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
