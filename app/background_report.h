#pragma once
// The report built into the result view by a worker thread while the window
// stays responsive: the event loop runs on until the work has ended.

#include <string>

#include "matrix/matrix_store.h"
#include "stats/sweep.h"

class QPlainTextEdit;
class QWidget;

// Returns once the report is complete in `view`, its lines appended in the
// order the report writer writes them. Work that takes longer than half a
// second gets a progress dialog over `window`. Throws what the computation
// threw, with the lines completed before it kept, and qalt::Cancelled when
// the user stopped the work, `window` was closed (whatever the work met
// meanwhile) or the application quits.
// `record` receives the values handed over and the failure of the
// computation, if it failed, before anything is thrown.
void BuildReportInBackground(QPlainTextEdit& view, const qalt::MatrixStore& store,
                             const std::string& decimalSeparator, qalt::Engine engine, QWidget& window,
                             qalt::SweepRecord* record = nullptr);
