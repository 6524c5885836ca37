#pragma once
// qalt-report's options as the choices of an analysis session, and the
// lines it prints about the session on standard error.

#include <optional>
#include <string>

#include "analysis/session.h"
#include "options.h"

namespace qalt::cli {

// The session's choices for the options: the output format is its product.
analysis::Choices ChoicesOf(const Options& options);

// For the formats that cannot say so themselves (the report, the CSVs): the
// line for standard error that says the results are the smoothed matrix's.
// Empty when nothing was smoothed or the format says it.
std::string SmoothingNotice(const Options& options, const std::optional<SmoothingNote>& note);

}  // namespace qalt::cli
