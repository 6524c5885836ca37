#pragma once
// A plain summary of a sweep for the Analysis view: each variable's adequacy
// (MSA), the overall KMO and, with the number of cases, Bartlett's test of
// sphericity. The view takes its summary from a provider, and this is the one
// it starts with.

#include <QString>
#include <cstdint>
#include <optional>

#include "stats/sweep_record.h"

// Numbers with the full stop, whatever the locale. A record without every
// pair gives the adequacy of none and says so.
QString AdequacySummary(const qalt::SweepRecord& record, std::optional<std::int64_t> cases);

// The matrix the record's pairs were taken from, rebuilt from them: their
// lower triangle, mirrored, under a unit diagonal.
qalt::TReal2DArray CorrelationOfRecord(const qalt::SweepRecord& record);
