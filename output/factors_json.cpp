#include "output/factors_json.h"

#include <vector>

#include "output/json_members.h"
#include "output/json_output.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

std::string Refused(const std::string& why) {
  return InlineObject().Member("refused", JsonQuoted(why)).Text();
}

std::string Numbers(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text += ", ";
    AppendRoundTrip(text, values[k]);
  }
  return text + "]";
}

template <class T, class Write>
std::string CriterionText(const Criterion<T>& c, const Write& write) {
  return c.ok() ? write(*c.value) : Refused(FactorGapText(*c.gap));
}

// An object over several lines, its members `indent` deep and its closing
// brace one level less.
class NestedObject {
 public:
  explicit NestedObject(int indent) : indent_(static_cast<std::size_t>(indent), ' ') {}
  NestedObject& Member(std::string_view name, const std::string& value) {
    text_ += text_.empty() ? "{\n" : ",\n";
    text_ += indent_;
    AppendQuoted(text_, name);
    text_ += ": " + value;
    return *this;
  }
  std::string Text() const { return text_ + "\n" + indent_.substr(2) + "}"; }

 private:
  std::string indent_;
  std::string text_;
};

std::string MapText(const MapValues& map) {
  std::string rest = "null";
  if (map.rest) {
    rest = InlineObject()
               .Member("m", std::to_string(map.squared.size()))
               .Member("refused", JsonQuoted(FactorGapText(*map.rest)))
               .Text();
  }
  return NestedObject(6)
      .Member("squared", Numbers(map.squared))
      .Member("fourth", Numbers(map.fourth))
      .Member("suggested_squared", std::to_string(map.suggestedSquared))
      .Member("suggested_fourth", std::to_string(map.suggestedFourth))
      .Member("not_computed_from", rest)
      .Text();
}

std::string ParallelText(const ParallelValues& p) {
  const auto simulated = [](const Criterion<SimulatedEigenvalues>& s, bool p95) {
    return CriterionText(s, [p95](const SimulatedEigenvalues& e) { return Numbers(p95 ? e.p95 : e.mean); });
  };
  return NestedObject(6)
      .Member("cases", std::to_string(p.cases))
      .Member("iterations", std::to_string(p.iterations))
      .Member("seed", std::to_string(p.seed))
      .Member("observed_components", Numbers(p.observedComponents))
      .Member("observed_factors", CriterionText(p.observedFactors, Numbers))
      .Member("simulated_components_mean", Numbers(p.simulatedComponents.mean))
      .Member("simulated_components_p95", Numbers(p.simulatedComponents.p95))
      .Member("simulated_factors_mean", simulated(p.simulatedFactors, false))
      .Member("simulated_factors_p95", simulated(p.simulatedFactors, true))
      .Member("suggested_components", std::to_string(p.suggestedComponents))
      .Member("suggested_factors",
              CriterionText(p.suggestedFactors, [](int count) { return std::to_string(count); }))
      .Text();
}

}  // namespace

std::string FactorsJsonValue(const Outcome<FactorCount>& count) {
  if (!count.ok()) return Refused(RefusalText(count.refusal()));
  const FactorCount& c = count.value();
  return NestedObject(4)
      .Member("eigenvalues", Numbers(c.eigenvalues))
      .Member("kaiser", std::to_string(c.kaiser))
      .Member("map", CriterionText(c.map, MapText))
      .Member("parallel", CriterionText(c.parallel, ParallelText))
      .Text();
}

}  // namespace qalt::output
