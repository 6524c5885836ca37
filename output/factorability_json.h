#pragma once
// The factorability checks as members of the JSON document.

#include <memory>
#include <string>

#include "output/json_members.h"
#include "output/json_names.h"
#include "output/ranges_text.h"
#include "stats/factorability.h"

namespace qalt::output {

// The values of "anti_image_correlation" and "anti_image_covariance" when
// both are computed, their rows made in ranges by `maker` from the start:
// at large orders they are most of the document's numbers. `checks` must
// outlive the parts.
class AntiImageValues {
 public:
  AntiImageValues(const Factorability& checks, const std::shared_ptr<TextMaker>& maker);
  TextParts TakeCorrelation() { return std::move(correlation_); }
  TextParts TakeCovariance() { return std::move(covariance_); }

 private:
  TextParts correlation_;
  TextParts covariance_;
};

// "smoothing", "bartlett", "anti_image_correlation", "anti_image_covariance",
// "drop_below", "drop_steps", "drop_stop" and "kept", each at the
// document's level: null when not computed, {"refused": "why"} when the
// matrix does not allow it. Variables are numbered from 1 and named as the
// record names them.
void WriteFactorabilityMembers(JsonDocumentText& document, const QuotedNames& names,
                               const Factorability& checks, AntiImageValues& antiImage);

}  // namespace qalt::output
