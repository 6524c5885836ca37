#pragma once
// The report built into the result view by a worker thread while the window
// stays responsive: the event loop runs on until the work has ended.

#include <memory>

#include "analysis/session.h"

class QPlainTextEdit;
class QWidget;

// Returns once the session's report is complete in `view`, its lines
// appended in the order the report writer writes them, and the session holds
// its record and warnings. Work that takes longer than half a second gets a
// progress dialog over `window`. Throws the sweep's failure with its
// explanation, with the lines completed before it kept, and qalt::Cancelled
// when the user stopped the work, `window` was closed (whatever the work met
// meanwhile) or the application quits.
void BuildReportInBackground(QPlainTextEdit& view, std::shared_ptr<qalt::analysis::Session> session,
                             QWidget& window);
