#pragma once
// The factorability checks as members of the JSON document.

#include <future>
#include <string>

#include "output/factorability.h"
#include "output/json_members.h"
#include "output/json_names.h"

namespace qalt::output {

// The values of "anti_image_correlation" and "anti_image_covariance" when
// both are computed, written on threads of their own from the start of the
// document: at large orders they are most of its numbers. `checks` must
// outlive it.
class AntiImageValues {
 public:
  explicit AntiImageValues(const Factorability& checks);
  std::string TakeCorrelation() { return correlation_.get(); }
  std::string TakeCovariance() { return covariance_.get(); }

 private:
  std::future<std::string> correlation_;
  std::future<std::string> covariance_;
};

// "smoothing", "bartlett", "anti_image_correlation", "anti_image_covariance",
// "drop_below", "drop_steps", "drop_stop" and "kept", each at the
// document's level: null when not computed, {"refused": "why"} when the
// matrix does not allow it. Variables are numbered from 1 and named as the
// record names them.
void WriteFactorabilityMembers(JsonDocumentText& document, const QuotedNames& names,
                               const Factorability& checks, AntiImageValues& antiImage);

}  // namespace qalt::output
