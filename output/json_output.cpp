#include "output/json_output.h"

#include <cstdio>
#include <vector>

#include "output/factorability_json.h"
#include "output/json_members.h"
#include "output/number_text.h"
#include "output/record_names.h"
#include "stats/adequacy.h"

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

std::string BoolText(bool value) { return value ? "true" : "false"; }

// The certificate of value k, or of the KMO for k = nothing.
ValueCertificate CertificateOf(const JsonNotes& notes, std::optional<std::size_t> k) {
  if (!notes.certificates) return {};
  if (!k) return notes.certificates->kmo;
  return *k < notes.certificates->pairs.size() ? notes.certificates->pairs[*k] : ValueCertificate{};
}

std::string BoundText(const ValueCertificate& certificate) {
  return certificate.errorBound ? RoundTripText(*certificate.errorBound) : "null";
}

// Variable k's name (k from 0) as a JSON string.
std::string QuotedName(const SweepRecord& record, int k) { return JsonQuoted(NameOf(record, k)); }

// The names in file order on one line: ["height", "weight"].
std::string VariablesMember(const SweepRecord& record) {
  std::string text;
  for (int k = 0; k < record.order; ++k) text += (k == 0 ? "" : ", ") + QuotedName(record, k);
  return ScalarMember("variables", "[" + text + "]");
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
InlineObject& PairMembers(InlineObject& object, const SweepRecord& record, int i, int j) {
  return object.Member("row", std::to_string(i + 1))
      .Member("column", std::to_string(j + 1))
      .Member("row_name", QuotedName(record, i))
      .Member("column_name", QuotedName(record, j));
}

std::vector<std::string> PairItems(const SweepRecord& record, const JsonNotes& notes) {
  std::vector<std::string> items;
  items.reserve(record.pairs.size());
  for (std::size_t k = 0; k < record.pairs.size(); ++k) {
    const PairValue& pair = record.pairs[k];
    const ValueCertificate certificate = CertificateOf(notes, k);
    InlineObject item;
    items.push_back(PairMembers(item, record, pair.i, pair.j)
                        .Member("r", RoundTripText(pair.r))
                        .Member("partial", DoubleRoundTripText(pair.p))
                        .Member("error_bound", BoundText(certificate))
                        .Member("certain", BoolText(certificate.certain))
                        .Text());
  }
  return items;
}

// Per-item adequacy needs every pair: after a failed pair it is null.
std::string MsaMember(const SweepRecord& record) {
  if (!record.allPairsDone) return ScalarMember("msa", "null");
  std::vector<std::string> items;
  const std::vector<ItemAdequacy> adequacy = PerItemAdequacy(record);
  for (std::size_t k = 0; k < adequacy.size(); ++k) {
    items.push_back(InlineObject()
                        .Member("variable", std::to_string(k + 1))
                        .Member("name", QuotedName(record, static_cast<int>(k)))
                        .Member("msa", NumberOrNull(adequacy[k].msa))
                        .Member("sum_r2", DoubleRoundTripText(adequacy[k].sums.sumR))
                        .Member("sum_r2_p2", DoubleRoundTripText(adequacy[k].sums.sumAll))
                        .Text());
  }
  return ArrayMember("msa", items);
}

std::string StringArray(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& t : texts) text += (text.empty() ? "" : ", ") + JsonQuoted(t);
  return "[" + text + "]";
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
std::string ErrorValue(const SweepRecord& record, const FailureExplanation& explanation) {
  if (!record.failure) return "null";
  InlineObject error;
  error.Member("message", JsonQuoted(record.failure->message()))
      .Member("cause", StringArray(explanation.sentences))
      .Member("variables", LabelArray(explanation.variables));
  if (record.failedPair) {
    const auto [i, j] = *record.failedPair;
    PairMembers(error.Member("at", JsonQuoted("pair")), record, i, j)
        .Member("i", std::to_string(i))
        .Member("j", std::to_string(j));
  } else {
    error.Member("at", JsonQuoted(record.allPairsDone ? "kmo" : "order"));
  }
  return error.Text();
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string JsonDocument(const SweepRecord& record, const Factorability& checks, const JsonNotes& notes) {
  const ValueCertificate kmo = CertificateOf(notes, std::nullopt);
  std::vector<std::string> members = {
      ScalarMember("schema", std::to_string(kSchemaVersion)),
      ScalarMember("order", std::to_string(record.order)),
      ScalarMember("n", CasesValue(record, checks)),
      ScalarMember("missing", MissingValue(notes.missing)),
      VariablesMember(record),
      ArrayMember("pairs", PairItems(record, notes)),
      ScalarMember("sum_r2", DoubleRoundTripText(record.sums.sumR)),
      ScalarMember("sum_r2_p2", DoubleRoundTripText(record.sums.sumAll)),
      ScalarMember("kmo", NumberOrNull(record.kmo)),
      ScalarMember("kmo_error_bound", BoundText(kmo)),
      ScalarMember("kmo_certain", BoolText(kmo.certain)),
      MsaMember(record),
      ScalarMember("warnings", StringArray(notes.warnings)),
      ScalarMember("error", ErrorValue(record, notes.failure)),
  };
  // The checks come before the warnings and the error, which stay last.
  const std::vector<std::string> factorability = FactorabilityMembers(record, checks);
  members.insert(members.end() - 2, factorability.begin(), factorability.end());
  std::string text = "{\n";
  for (std::size_t k = 0; k < members.size(); ++k) {
    text += members[k] + (k + 1 < members.size() ? ",\n" : "\n");
  }
  return text + "}\n";
}

}  // namespace qalt::output
