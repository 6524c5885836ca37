#include "output/factorability_json.h"

#include "output/json_members.h"
#include "output/json_output.h"
#include "output/number_text.h"
#include "output/record_names.h"

namespace qalt::output {

namespace {

constexpr const char* kNull = "null";

std::string BoolText(bool value) { return value ? "true" : "false"; }

std::string OptionalNumber(const std::optional<double>& value) {
  return value ? RoundTripText(*value) : kNull;
}

std::string RefusedValue(const Refusal& refusal) {
  return InlineObject().Member("refused", JsonQuoted(RefusalText(refusal))).Text();
}

// Variable k (from 0) by its number from 1 and its name.
InlineObject VariableObject(const SweepRecord& record, int k) {
  InlineObject object;
  object.Member("variable", std::to_string(k + 1)).Member("name", JsonQuoted(NameOf(record, k)));
  return object;
}

std::string SmoothingMember(const Factorability& checks) {
  if (!checks.request.smoothing) return ScalarMember("smoothing", kNull);
  const SmoothingNote& s = *checks.request.smoothing;
  // The cell of the largest change, from 1; none when nothing changed.
  const std::string row = s.Changed() ? std::to_string(s.row + 1) : kNull;
  const std::string column = s.Changed() ? std::to_string(s.column + 1) : kNull;
  return ScalarMember("smoothing", InlineObject()
                                       .Member("max_change", RoundTripText(s.maxChange))
                                       .Member("row", row)
                                       .Member("column", column)
                                       .Member("iterations", std::to_string(s.iterations))
                                       .Member("converged", BoolText(s.converged))
                                       .Member("tolerance", RoundTripText(s.tolerance))
                                       .Text());
}

std::string BartlettValue(const Factorability& checks) {
  if (!checks.bartlett) return kNull;
  if (!checks.bartlett->ok()) return RefusedValue(checks.bartlett->refusal());
  const SphericityTest& t = checks.bartlett->value();
  return InlineObject()
      .Member("chi2", RoundTripText(t.chi2))
      .Member("df", RoundTripText(t.df))
      .Member("p_value", RoundTripText(t.tail.pValue))
      .Member("log10_p_value", RoundTripText(t.tail.log10PValue))
      .Member("n", std::to_string(t.n))
      .Member("ln_determinant", RoundTripText(t.logDeterminant))
      .Text();
}

// Row-major, one row per line: [[1, 0.5], [0.5, 1]].
std::vector<std::string> MatrixRows(const TReal2DArray& m) {
  std::vector<std::string> rows;
  rows.reserve(m.size());
  for (const std::vector<double>& values : m) {
    std::string row;
    for (const double value : values) row += (row.empty() ? "" : ", ") + RoundTripText(value);
    rows.push_back("[" + row + "]");
  }
  return rows;
}

std::vector<std::string> AntiImageMembers(const Factorability& checks) {
  constexpr const char* kCorrelation = "anti_image_correlation";
  constexpr const char* kCovariance = "anti_image_covariance";
  if (!checks.antiImage) return {ScalarMember(kCorrelation, kNull), ScalarMember(kCovariance, kNull)};
  if (!checks.antiImage->ok()) {
    const std::string refused = RefusedValue(checks.antiImage->refusal());
    return {ScalarMember(kCorrelation, refused), ScalarMember(kCovariance, refused)};
  }
  const AntiImage& a = checks.antiImage->value();
  return {ArrayMember(kCorrelation, MatrixRows(a.correlation)),
          ArrayMember(kCovariance, MatrixRows(a.covariance))};
}

std::string StopText(DropStop stop) {
  return JsonQuoted(stop == DropStop::AllAdequate ? "all_adequate" : "fewest_kept");
}

std::vector<std::string> DropMembers(const SweepRecord& record, const Factorability& checks) {
  const std::string threshold = checks.request.dropBelow ? RoundTripText(*checks.request.dropBelow) : kNull;
  if (!checks.drop) {
    return {ScalarMember("drop_below", threshold), ScalarMember("drop_steps", kNull),
            ScalarMember("drop_stop", kNull), ScalarMember("kept", kNull)};
  }
  if (!checks.drop->ok()) {
    return {ScalarMember("drop_below", threshold),
            ScalarMember("drop_steps", RefusedValue(checks.drop->refusal())),
            ScalarMember("drop_stop", kNull), ScalarMember("kept", kNull)};
  }
  const DropResult& drop = checks.drop->value();
  std::vector<std::string> steps;
  for (const DropStep& step : drop.steps) {
    steps.push_back(VariableObject(record, step.variable - 1)
                        .Member("msa", OptionalNumber(step.msa))
                        .Member("kmo_after", OptionalNumber(step.kmoAfter))
                        .Text());
  }
  std::vector<std::string> kept;
  for (std::size_t k = 0; k < drop.kept.size(); ++k) {
    kept.push_back(
        VariableObject(record, drop.kept[k] - 1).Member("msa", OptionalNumber(drop.final.msa[k])).Text());
  }
  return {ScalarMember("drop_below", threshold), ArrayMember("drop_steps", steps),
          ScalarMember("drop_stop", StopText(drop.stop)), ArrayMember("kept", kept)};
}

}  // namespace

std::vector<std::string> FactorabilityMembers(const SweepRecord& record, const Factorability& checks) {
  std::vector<std::string> members = {SmoothingMember(checks),
                                      ScalarMember("bartlett", BartlettValue(checks))};
  for (std::string& member : AntiImageMembers(checks)) members.push_back(std::move(member));
  for (std::string& member : DropMembers(record, checks)) members.push_back(std::move(member));
  return members;
}

}  // namespace qalt::output
