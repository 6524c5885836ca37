#pragma once
// Why Open could not build its report, and why a report it built may mean
// nothing: the explanation behind the error box's details and the warnings
// of the status line, from the matrix read and the sweep's record.

#include <QStringList>

#include "core/error.h"
#include "matrix/matrix_store.h"
#include "stats/sweep.h"

// The failure of `failed` with its explanation as its cause, a sentence a
// line, when the matrix explains it; any other failure as it is.
qalt::Error explainedFailure(const qalt::MatrixStore& store, const qalt::SweepRecord& failed);

// The warnings about the report of a sweep by `engine` that succeeded, the
// values not certain in their last digit among them; none for a sound
// matrix or a failed sweep.
// Why the sweep took long, where the reference method took more than a
// second; empty otherwise.
QString referenceNote(const qalt::MatrixStore& store, const qalt::SweepRecord& record);

QStringList resultWarnings(const qalt::MatrixStore& store, const qalt::SweepRecord& record,
                           qalt::Engine engine);
