#pragma once
// What the status line says of a report the session built: its warnings,
// and why it took long.

#include <QString>
#include <QStringList>

#include "analysis/session.h"

// The session's warnings (computed by the worker that built the report).
QStringList statusWarnings(qalt::analysis::Session& session);

// How many cases of raw data the missing values left out, as a sentence;
// empty when none or for a matrix.
QString casesNote(const qalt::analysis::Session& session);

// Why the sweep took long, where the reference method took more than a
// second, as a sentence; empty otherwise.
QString referenceNote(const qalt::analysis::Session& session);
