#pragma once
// The summary the Analysis view shows: the one qalt-report prints with
// --format summary, for the matrix the window read, the number of cases typed
// in and the warnings of the status line.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "matrix/matrix_store.h"
#include "stats/factorability.h"
#include "stats/sweep.h"

// `record` is the sweep of `store`. Without a number of cases there is no
// Bartlett's test, even for raw data: the field says what the summary uses.
QString AnalysisSummary(const qalt::SweepRecord& record, const qalt::MatrixStore& store,
                        const std::string& separator, std::optional<std::int64_t> cases,
                        const QStringList& warnings);

// The checks of the JSON export, as `qalt-report --format json --n N`
// computes them from the same matrix.
qalt::Factorability AnalysisChecks(const qalt::MatrixStore& store, std::optional<std::int64_t> cases);
