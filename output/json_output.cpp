#include "output/json_output.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "output/factorability_json.h"
#include "output/factors_json.h"
#include "output/json_members.h"
#include "output/json_names.h"
#include "output/ranges_text.h"
#include "output/reference_note.h"
#include "report/number_text.h"

namespace qalt::output {

namespace {

// 2: the variables' names beside their numbers, the number of cases, and
// the pair's partial correlation called "partial" (it was "p").
// 3: the factorability checks (Bartlett's test, the anti-image matrices,
// the drop procedure, smoothing); `n` may come from the command line.
// 4: numbers of at most 17 significant digits (extended values rounded to
// double); each pair's and the KMO's error bound and certainty; the
// warnings; the failure's cause and the variables it names.
constexpr int kSchemaVersion = 4;

// A value that may be missing: the number, or null.
std::string NumberOrNull(const std::optional<Extended>& value) {
  return value ? DoubleRoundTripText(*value) : "null";
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

// The certificate of value k, or of the KMO for k = nothing.
ValueCertificate CertificateOf(const JsonNotes& notes, std::optional<std::size_t> k) {
  if (!notes.certificates) return {};
  if (!k) return notes.certificates->kmo;
  return *k < notes.certificates->pairs.size() ? notes.certificates->pairs[*k] : ValueCertificate{};
}

void AppendBound(std::string& text, const ValueCertificate& certificate) {
  if (certificate.errorBound) {
    AppendRoundTrip(text, *certificate.errorBound);
  } else {
    text += "null";
  }
}

std::string BoundText(const ValueCertificate& certificate) {
  std::string text;
  AppendBound(text, certificate);
  return text;
}

// Variable k's name (k from 0) as a JSON string.
std::string QuotedName(const QuotedNames& names, int k) {
  std::string text;
  names.AppendTo(text, k);
  return text;
}

// The names in file order on one line: ["height", "weight"].
void WriteVariables(JsonDocumentText& document, const SweepRecord& record, const QuotedNames& names) {
  std::string& text = document.Member("variables");
  text += '[';
  for (int k = 0; k < record.order; ++k) {
    if (k > 0) text += ", ";
    names.AppendTo(text, k);
  }
  text += ']';
}

// The number of cases the checks were given, else the record's.
std::string CasesValue(const SweepRecord& record, const Factorability& checks) {
  const std::optional<std::int64_t> cases = checks.request.cases ? checks.request.cases : record.cases;
  return cases ? std::to_string(*cases) : "null";
}

std::string MissingValue(std::optional<MissingCases> missing) {
  if (!missing) return "null";
  return JsonQuoted(*missing == MissingCases::Pairwise ? "pairwise" : "listwise");
}

// Pair (i, j), indices from 0, by its labels from 1 and its names.
InlineObject& PairMembers(InlineObject& object, const QuotedNames& names, int i, int j) {
  return object.Member("row", std::to_string(i + 1))
      .Member("column", std::to_string(j + 1))
      .Member("row_name", QuotedName(names, i))
      .Member("column_name", QuotedName(names, j));
}

// Pairs [begin, end) as items of "pairs", each after its separator.
std::string PairItems(const SweepRecord& record, const QuotedNames& names, const JsonNotes& notes,
                      std::size_t begin, std::size_t end) {
  constexpr std::size_t kPairLine = 200;  // its members and numbers without the names
  std::string text;
  ReserveOutput(text, (end - begin) * (kPairLine + 2 * names.LongestSize()));
  for (std::size_t k = begin; k < end; ++k) {
    const PairValue& pair = record.pairs[k];
    const ValueCertificate certificate = CertificateOf(notes, k);
    text += k == 0 ? "\n    " : ",\n    ";
    text += "{\"row\": ";
    AppendInteger(text, pair.i + 1);
    text += ", \"column\": ";
    AppendInteger(text, pair.j + 1);
    text += ", \"row_name\": ";
    names.AppendTo(text, pair.i);
    text += ", \"column_name\": ";
    names.AppendTo(text, pair.j);
    text += ", \"r\": ";
    AppendRoundTrip(text, pair.r);
    text += ", \"partial\": ";
    if (HasNearestDouble(record, k)) {
      AppendRoundTrip(text, record.nearest[k]);
    } else {
      AppendDoubleRoundTrip(text, pair.p);
    }
    text += ", \"error_bound\": ";
    AppendBound(text, certificate);
    text += ", \"certain\": ";
    text += BoolText(certificate.certain);
    if (notes.polychoric) AppendPolychoricPairMembers(text, *notes.polychoric, pair.j, pair.i);
    text += '}';
  }
  return text;
}

// One line per pair, as PairMembers and its values would make it; the
// lines of a large record made in ranges by `maker`.
TextParts PairParts(const SweepRecord& record, const std::shared_ptr<const QuotedNames>& names,
                    const JsonNotes& notes, const std::shared_ptr<TextMaker>& maker) {
  // About 200 KB of text a range.
  constexpr std::size_t kRangePairs = 1024;
  const auto range = [&record, names, &notes](std::size_t begin, std::size_t end) {
    return PairItems(record, *names, notes, begin, end);
  };
  return TextsInRanges(maker, record.pairs.size(), kRangePairs, range);
}

void WritePairs(JsonDocumentText& document, const SweepRecord& record, TextParts pairs) {
  document.BeginArray("pairs");
  document.ItemsParts(std::move(pairs));
  document.EndArray(!record.pairs.empty());
}

// Per-item adequacy needs every pair: after a failed pair it is null.
void WriteMsa(JsonDocumentText& document, const SweepRecord& record, const QuotedNames& names) {
  if (!record.allPairsDone) return document.Scalar("msa", "null");
  const std::vector<ItemAdequacy>& adequacy = record.adequacy;
  document.BeginArray("msa");
  for (std::size_t k = 0; k < adequacy.size(); ++k) {
    std::string& text = document.Item();
    text += "{\"variable\": ";
    AppendInteger(text, static_cast<long long>(k) + 1);
    text += ", \"name\": ";
    names.AppendTo(text, static_cast<int>(k));
    text += ", \"msa\": ";
    text += NumberOrNull(adequacy[k].msa);
    text += ", \"sum_r2\": ";
    AppendDoubleRoundTrip(text, adequacy[k].sums.sumR);
    text += ", \"sum_r2_p2\": ";
    AppendDoubleRoundTrip(text, adequacy[k].sums.sumAll);
    text += '}';
  }
  document.EndArray();
}

std::string StringArray(const std::vector<std::string>& texts) {
  std::string text = "[";
  for (const std::string& t : texts) {
    if (text.size() > 1) text += ", ";
    AppendQuoted(text, t);
  }
  return text + "]";
}

// Labels from 1 of variables from 0.
std::string LabelArray(const std::vector<int>& variables) {
  std::string text;
  for (const int k : variables) text += (text.empty() ? "" : ", ") + std::to_string(k + 1);
  return "[" + text + "]";
}

// null on success; otherwise the message, its cause (the explanation's
// sentences) and the variables it names (labels from 1), where it arose
// ("pair" or "kmo"), and for a pair its labels from 1, its names and its
// indices from 0.
std::string ErrorValue(const SweepRecord& record, const QuotedNames& names,
                       const analysis::FailureExplanation& explanation) {
  if (!record.failure) return "null";
  InlineObject error;
  error.Member("message", JsonQuoted(record.failure->message()))
      .Member("cause", StringArray(explanation.sentences))
      .Member("variables", LabelArray(explanation.variables));
  if (record.failedPair) {
    const auto [i, j] = *record.failedPair;
    PairMembers(error.Member("at", JsonQuoted("pair")), names, i, j)
        .Member("i", std::to_string(i))
        .Member("j", std::to_string(j));
  } else {
    error.Member("at", JsonQuoted(record.allPairsDone ? "kmo" : "order"));
  }
  return error.Text();
}

// Enough for the members before the pairs (which come as parts of their
// own) as a rule: the variables' names.
std::size_t ExpectedSize(const SweepRecord& record, const QuotedNames& names) {
  const std::size_t order = static_cast<std::size_t>(std::max(record.order, 0));
  return order * (2 + names.LongestSize()) + 1024;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string quoted;
  AppendQuoted(quoted, text);
  return quoted;
}

namespace {

using ChecksSource = std::function<const Factorability&()>;

// Checks already at hand.
ChecksSource Given(const Factorability& checks) {
  return [&checks]() -> const Factorability& { return checks; };
}

// The document with its long parts in the making: the pairs first, begun
// before the checks are waited for, then the anti-image matrices, as they
// are written.
JsonDocumentText DocumentOf(const SweepRecord& record, const ChecksSource& checksOf, const JsonNotes& notes) {
  const auto maker = std::make_shared<TextMaker>();
  const auto names = std::make_shared<const QuotedNames>(record);
  TextParts pairs = PairParts(record, names, notes, maker);
  const Factorability& checks = checksOf();
  const ValueCertificate kmo = CertificateOf(notes, std::nullopt);
  JsonDocumentText document(ExpectedSize(record, *names));
  document.Scalar("schema", std::to_string(kSchemaVersion));
  document.Scalar("order", std::to_string(record.order));
  document.Scalar("n", CasesValue(record, checks));
  document.Scalar("missing", MissingValue(notes.missing));
  if (notes.polychoric) WritePolychoricMembers(document, *notes.polychoric);
  WriteVariables(document, record, *names);
  WritePairs(document, record, std::move(pairs));
  AntiImageValues antiImage(checks, maker);
  document.Scalar("sum_r2", DoubleRoundTripText(record.sums.sumR));
  document.Scalar("sum_r2_p2", DoubleRoundTripText(record.sums.sumAll));
  document.Scalar(
      "kmo", record.kmo && record.nearestKmo ? RoundTripText(*record.nearestKmo) : NumberOrNull(record.kmo));
  document.Scalar("kmo_error_bound", BoundText(kmo));
  document.Scalar("kmo_certain", BoolText(kmo.certain));
  WriteMsa(document, record, *names);
  // The checks come before the warnings and the error, which stay last.
  WriteFactorabilityMembers(document, *names, checks, antiImage);
  if (notes.factors) document.Member("factors") += FactorsJsonValue(*notes.factors);
  document.Scalar("reference_pairs", ReferenceUseJson(record.reference));
  document.Scalar("warnings", StringArray(notes.warnings));
  document.Scalar("error", ErrorValue(record, *names, notes.failure));
  return document;
}

}  // namespace

std::string JsonDocument(const SweepRecord& record, const Factorability& checks, const JsonNotes& notes) {
  return DocumentOf(record, Given(checks), notes).Finish();
}

std::vector<std::string> JsonDocumentParts(const SweepRecord& record, const Factorability& checks,
                                           const JsonNotes& notes) {
  return DocumentOf(record, Given(checks), notes).FinishParts().TakeAll();
}

TextParts JsonDocumentTextParts(const SweepRecord& record, const std::function<Factorability()>& takeChecks,
                                const JsonNotes& notes) {
  std::shared_ptr<const Factorability> kept;
  const auto keep = [&]() -> const Factorability& {
    kept = std::make_shared<const Factorability>(takeChecks());
    return *kept;
  };
  TextParts parts = DocumentOf(record, keep, notes).FinishParts();
  parts.Keep(kept);
  return parts;
}

}  // namespace qalt::output
