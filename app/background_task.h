#pragma once
// Work of the analysis that the window waits for (the checks behind the
// summary, the certificates of an export) run on a thread of its own while
// the event loop goes on, so that the window keeps painting.

#include <functional>

class QWidget;

// Returns once `work` has ended, rethrowing what it threw. The caller keeps
// the window's commands disabled meanwhile. Work that takes longer than half
// a second shows a busy indicator over `window`; closing the window waits
// for the work, which cannot be stopped, and then throws qalt::Cancelled.
void RunInBackground(QWidget& window, const std::function<void()>& work);
