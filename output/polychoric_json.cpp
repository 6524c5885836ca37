#include "output/polychoric_json.h"

#include <cmath>

#include "output/json_members.h"
#include "output/json_output.h"
#include "report/number_text.h"

namespace qalt::output {
namespace {

std::string NumberOrNull(double value) { return std::isfinite(value) ? RoundTripText(value) : "null"; }

std::string NumberArray(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) text += ", ";
    text += NumberOrNull(values[k]);
  }
  return text + "]";
}

// "row", "column" and their names for the pair i < j (from 0).
void AppendPair(std::string& item, const std::vector<std::string>& names, std::size_t i, std::size_t j) {
  item += "{\"row\": " + std::to_string(j + 1) + ", \"column\": " + std::to_string(i + 1) +
          ", \"row_name\": " + JsonQuoted(names[j]) + ", \"column_name\": " + JsonQuoted(names[i]);
}

}  // namespace

void WritePolychoricMembers(JsonDocumentText& document, const PolychoricJson& polychoric) {
  const PolychoricResult& result = *polychoric.result;
  const std::vector<std::string>& names = polychoric.names;
  const std::size_t p = result.matrix.size();
  document.Scalar("method", JsonQuoted("polychoric"));
  document.Scalar("continuity", RoundTripText(polychoric.continuity));
  document.BeginArray("thresholds");
  for (std::size_t v = 0; v < p; ++v) {
    document.Item() += "{\"variable\": " + std::to_string(v + 1) + ", \"name\": " + JsonQuoted(names[v]) +
                       ", \"categories\": " + NumberArray(result.categories[v]) +
                       ", \"thresholds\": " + NumberArray(result.thresholds[v]) + "}";
  }
  document.EndArray();
  document.BeginArray("boundary_pairs");
  for (const BoundaryPair& pair : result.boundary) {
    std::string& item = document.Item();
    AppendPair(item, names, pair.i, pair.j);
    item += ", \"r\": " + RoundTripText(pair.r) + ", \"cause\": " + JsonQuoted(pair.cause) + "}";
  }
  document.EndArray();
}

void AppendPolychoricPairMembers(std::string& item, const PolychoricJson& polychoric, std::size_t i,
                                 std::size_t j) {
  const PolychoricResult& result = *polychoric.result;
  const std::size_t p = result.matrix.size();
  // The estimate packs the pairs i < j by rows of i.
  const std::size_t at = i * (2 * p - i - 1) / 2 + (j - i - 1);
  item += ", \"r_se\": " + NumberOrNull(result.se[at]) + ", \"n\": " + std::to_string(result.cases[at]);
}

}  // namespace qalt::output
