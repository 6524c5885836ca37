#pragma once
// The factorability checks as members of the JSON document.

#include "output/factorability.h"
#include "output/json_members.h"
#include "output/json_names.h"

namespace qalt::output {

// "smoothing", "bartlett", "anti_image_correlation", "anti_image_covariance",
// "drop_below", "drop_steps", "drop_stop" and "kept", each at the
// document's level: null when not computed, {"refused": "why"} when the
// matrix does not allow it. Variables are numbered from 1 and named as the
// record names them.
void WriteFactorabilityMembers(JsonDocumentText& document, const QuotedNames& names,
                               const Factorability& checks);

}  // namespace qalt::output
