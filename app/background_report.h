#pragma once
// The report built into the result view by a worker thread while the window
// stays responsive: the event loop runs on until the work has ended.

#include <memory>

#include "analysis/session.h"
#include "report_worker.h"

class QPlainTextEdit;
class QWidget;

// Reads the input (`read` over a copy of `store`) and builds the report of
// an analysis session with `choices` in `view`, its lines appended in the
// order the report writer writes them; returns once the report is complete
// and the session holds its record and warnings. Work that takes longer than
// half a second gets a progress dialog over `window`. Throws what reading
// threw, the sweep's failure with its explanation (the lines completed
// before it kept), and qalt::Cancelled when the user stopped the work,
// `window` was closed (whatever the work met meanwhile) or the application
// quits. `session` receives the session as soon as the input has read,
// before anything is thrown, and `pairsReached` the pairs done.
void BuildReportInBackground(QPlainTextEdit& view, const qalt::MatrixStore& store, ReportWorker::Reading read,
                             const qalt::analysis::Choices& choices, QWidget& window,
                             std::shared_ptr<qalt::analysis::Session>& session, int* pairsReached = nullptr);
