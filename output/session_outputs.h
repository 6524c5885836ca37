#pragma once
// The outputs of an analysis session, as qalt-report writes them and the
// window exports them: the same bytes from the same session.

#include <optional>
#include <string>

#include "analysis/session.h"
#include "output/json_output.h"
#include "output/text_parts.h"

namespace qalt::output {

// What the JSON document says beside the values: their certificates, the
// warnings, the explanation of a failure and the rule for missing values.
// Computes the certificates when the session has none yet.
JsonNotes JsonNotesOf(analysis::Session& session);

// The summary of the session's checks, with its warnings; its numbers with
// `separator` where given, else the session's.
std::string SummaryOf(analysis::Session& session, const std::optional<std::string>& separator = std::nullopt);

// The bytes of the session's product other than the report (JSON, CSV, the
// summary, the anti-image CSV) in consecutive parts, JSON's and CSV's still
// in the making on threads; `notes` (JsonNotesOf) must outlive the parts.
// Throws an Error when the anti-image matrices are refused.
TextParts ProductParts(analysis::Session& session, const JsonNotes& notes);

}  // namespace qalt::output
