// What the reference method computed, in words and in JSON: the note of a
// slow run names the counts by reason, and a quick run or a reference engine
// asked for says nothing.
#include "analysis/reference_note.h"
#include "output/reference_note.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qalt::output {
using analysis::SlowReferenceNote;
namespace {

ReferenceUse Mixed(double seconds) {
  ReferenceUse use;
  use.pairs = 3412;
  use.nearBoundary = 3400;
  use.possibleOverflow = 4;
  use.exactSums = 8;
  use.seconds = seconds;
  return use;
}

ReferenceUse Whole(bool askedFor) {
  ReferenceUse use;
  use.wholeSweep = true;
  use.askedFor = askedFor;
  use.pairs = 32640;
  use.seconds = 23.14;
  return use;
}

TEST(ReferenceNote, SaysWhyOnlyWhenTheReferenceTookLong) {
  const struct {
    const char* what;
    ReferenceUse use;
    std::optional<std::string> note;
  } cases[] = {
      {"a second or less", Mixed(1.0), std::nullopt},
      {"nothing computed", ReferenceUse{}, std::nullopt},
      {"slow, some pairs", Mixed(4.25),
       "the reference method computed 3412 of 32640 pairs in 4.2 s: 3400 near a rendering boundary, 4 whose "
       "minors could overflow, 8 for the exact KMO sums"},
      {"slow, every pair", Whole(false),
       "the reference method computed all 32640 pairs in 23.1 s (three factorised minors a pair)"},
      {"the reference engine asked for", Whole(true), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SlowReferenceNote(c.use, 32640), c.note) << c.what;
}

TEST(ReferenceNote, JsonHoldsTheCountsAndNoTime) {
  EXPECT_EQ(ReferenceUseJson(Mixed(4.25)),
            "{\"count\": 3412, \"whole_sweep\": false, \"near_boundary\": 3400, \"uncertain_cofactors\": 0, "
            "\"possible_overflow\": 4, \"exact_sums\": 8, \"two_variables\": 0}");
  EXPECT_EQ(ReferenceUseJson(Mixed(0.5)), ReferenceUseJson(Mixed(4.25)));
}

}  // namespace
}  // namespace qalt::output
