#include "output/factorability_json.h"

#include <algorithm>

#include "output/json_output.h"
#include "report/number_text.h"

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
InlineObject VariableObject(const QuotedNames& names, int k) {
  std::string name;
  names.AppendTo(name, k);
  InlineObject object;
  object.Member("variable", std::to_string(k + 1)).Member("name", name);
  return object;
}

std::string SmoothingValue(const Factorability& checks) {
  if (!checks.request.smoothing) return kNull;
  const SmoothingNote& s = *checks.request.smoothing;
  // The cell of the largest change, from 1; none when nothing changed.
  const std::string row = s.Changed() ? std::to_string(s.row + 1) : kNull;
  const std::string column = s.Changed() ? std::to_string(s.column + 1) : kNull;
  return InlineObject()
      .Member("max_change", RoundTripText(s.maxChange))
      .Member("row", row)
      .Member("column", column)
      .Member("iterations", std::to_string(s.iterations))
      .Member("converged", BoolText(s.converged))
      .Member("tolerance", RoundTripText(s.tolerance))
      .Text();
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

// Rows [begin, end) of `m`, each after its separator; the first opens the
// array, the last closes it.
std::string MatrixRows(const TReal2DArray& m, std::size_t begin, std::size_t end) {
  constexpr std::size_t kCell = 26;  // a number of 17 digits with its exponent and separator
  std::string text;
  ReserveOutput(text, 8 + (end - begin) * (8 + m.size() * kCell));
  if (begin == 0) text += '[';
  for (std::size_t i = begin; i < end; ++i) {
    text += i == 0 ? "\n    [" : ",\n    [";
    for (std::size_t k = 0; k < m[i].size(); ++k) {
      if (k > 0) text += ", ";
      AppendRoundTrip(text, m[i][k]);
    }
    text += ']';
  }
  if (end == m.size()) text += m.empty() ? "]" : "\n  ]";
  return text;
}

// Row-major, one row per line: [[1, 0.5], [0.5, 1]] as an array member's
// value at the document's level.
TextParts MatrixValue(const std::shared_ptr<TextMaker>& maker, const TReal2DArray& m) {
  // About 170 KB of text a range.
  constexpr std::size_t kRangeCells = 8192;
  const std::size_t rows = std::max<std::size_t>(1, kRangeCells / std::max<std::size_t>(m.size(), 1));
  return TextsInRanges(maker, m.size(), rows,
                       [&m](std::size_t begin, std::size_t end) { return MatrixRows(m, begin, end); });
}

}  // namespace

AntiImageValues::AntiImageValues(const Factorability& checks, const std::shared_ptr<TextMaker>& maker) {
  if (!checks.antiImage || !checks.antiImage->ok()) return;
  const AntiImage& a = checks.antiImage->value();
  correlation_ = MatrixValue(maker, a.correlation);
  covariance_ = MatrixValue(maker, a.covariance);
}

namespace {

void WriteAntiImage(JsonDocumentText& document, const Factorability& checks, AntiImageValues& values) {
  constexpr const char* kCorrelation = "anti_image_correlation";
  constexpr const char* kCovariance = "anti_image_covariance";
  if (!checks.antiImage) {
    document.Scalar(kCorrelation, kNull);
    document.Scalar(kCovariance, kNull);
  } else if (!checks.antiImage->ok()) {
    const std::string refused = RefusedValue(checks.antiImage->refusal());
    document.Scalar(kCorrelation, refused);
    document.Scalar(kCovariance, refused);
  } else {
    document.ScalarParts(kCorrelation, values.TakeCorrelation());
    document.ScalarParts(kCovariance, values.TakeCovariance());
  }
}

std::string StopText(DropStop stop) {
  return JsonQuoted(stop == DropStop::AllAdequate ? "all_adequate" : "fewest_kept");
}

void WriteItems(JsonDocumentText& document, std::string_view name, const std::vector<std::string>& items) {
  document.BeginArray(name);
  for (const std::string& item : items) document.Item() += item;
  document.EndArray();
}

void WriteDrop(JsonDocumentText& document, const QuotedNames& names, const Factorability& checks) {
  const std::string threshold = checks.request.dropBelow ? RoundTripText(*checks.request.dropBelow) : kNull;
  document.Scalar("drop_below", threshold);
  if (!checks.drop || !checks.drop->ok()) {
    document.Scalar("drop_steps", checks.drop ? RefusedValue(checks.drop->refusal()) : kNull);
    document.Scalar("drop_stop", kNull);
    document.Scalar("kept", kNull);
    return;
  }
  const DropResult& drop = checks.drop->value();
  std::vector<std::string> steps;
  for (const DropStep& step : drop.steps) {
    steps.push_back(VariableObject(names, step.variable - 1)
                        .Member("msa", OptionalNumber(step.msa))
                        .Member("kmo_after", OptionalNumber(step.kmoAfter))
                        .Text());
  }
  std::vector<std::string> kept;
  for (std::size_t k = 0; k < drop.kept.size(); ++k) {
    kept.push_back(
        VariableObject(names, drop.kept[k] - 1).Member("msa", OptionalNumber(drop.final.msa[k])).Text());
  }
  WriteItems(document, "drop_steps", steps);
  document.Scalar("drop_stop", StopText(drop.stop));
  WriteItems(document, "kept", kept);
}

}  // namespace

void WriteFactorabilityMembers(JsonDocumentText& document, const QuotedNames& names,
                               const Factorability& checks, AntiImageValues& antiImage) {
  document.Scalar("smoothing", SmoothingValue(checks));
  document.Scalar("bartlett", BartlettValue(checks));
  WriteAntiImage(document, checks, antiImage);
  WriteDrop(document, names, checks);
}

}  // namespace qalt::output
