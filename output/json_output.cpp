#include "output/json_output.h"

#include <cstdio>
#include <vector>

#include "output/number_text.h"
#include "output/record_names.h"
#include "stats/adequacy.h"

namespace qalt::output {

namespace {

// 2: the variables' names beside their numbers, the number of cases, and
// the pair's partial correlation called "partial" (it was "p").
constexpr int kSchemaVersion = 2;

// A value that may be missing: the number, or null.
std::string NumberOrNull(const std::optional<Extended>& value) {
  return value ? RoundTripText(*value) : "null";
}

// Members of one object on one line: {"a": 1, "b": 2}.
class InlineObject {
 public:
  InlineObject& Member(std::string_view name, const std::string& valueText) {
    text_ += (text_.empty() ? "{" : ", ") + JsonQuoted(name) + ": " + valueText;
    return *this;
  }
  std::string Text() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// A named array of one-line items, one per line, at the document's level.
std::string ArrayMember(std::string_view name, const std::vector<std::string>& items) {
  std::string text = "  " + JsonQuoted(name) + ": [";
  for (std::size_t k = 0; k < items.size(); ++k) {
    text += (k == 0 ? "\n    " : ",\n    ") + items[k];
  }
  return text + (items.empty() ? "]" : "\n  ]");
}

std::string ScalarMember(std::string_view name, const std::string& valueText) {
  return "  " + JsonQuoted(name) + ": " + valueText;
}

// Variable k's name (k from 0) as a JSON string.
std::string QuotedName(const SweepRecord& record, int k) { return JsonQuoted(NameOf(record, k)); }

// The names in file order on one line: ["height", "weight"].
std::string VariablesMember(const SweepRecord& record) {
  std::string text;
  for (int k = 0; k < record.order; ++k) text += (k == 0 ? "" : ", ") + QuotedName(record, k);
  return ScalarMember("variables", "[" + text + "]");
}

std::string CasesValue(const SweepRecord& record) {
  return record.cases ? std::to_string(*record.cases) : "null";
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

std::vector<std::string> PairItems(const SweepRecord& record) {
  std::vector<std::string> items;
  items.reserve(record.pairs.size());
  for (const PairValue& pair : record.pairs) {
    InlineObject item;
    items.push_back(PairMembers(item, record, pair.i, pair.j)
                        .Member("r", RoundTripText(pair.r))
                        .Member("partial", RoundTripText(pair.p))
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
                        .Member("sum_r2", RoundTripText(adequacy[k].sums.sumR))
                        .Member("sum_r2_p2", RoundTripText(adequacy[k].sums.sumAll))
                        .Text());
  }
  return ArrayMember("msa", items);
}

// null on success; otherwise the message, where it arose ("pair" or
// "kmo"), and for a pair its labels from 1, its names and its indices
// from 0.
std::string ErrorValue(const SweepRecord& record) {
  if (!record.failure) return "null";
  InlineObject error;
  error.Member("message", JsonQuoted(record.failure->message()));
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

std::string JsonDocument(const SweepRecord& record, std::optional<MissingCases> missing) {
  const std::vector<std::string> members = {
      ScalarMember("schema", std::to_string(kSchemaVersion)),
      ScalarMember("order", std::to_string(record.order)),
      ScalarMember("n", CasesValue(record)),
      ScalarMember("missing", MissingValue(missing)),
      VariablesMember(record),
      ArrayMember("pairs", PairItems(record)),
      ScalarMember("sum_r2", RoundTripText(record.sums.sumR)),
      ScalarMember("sum_r2_p2", RoundTripText(record.sums.sumAll)),
      ScalarMember("kmo", NumberOrNull(record.kmo)),
      MsaMember(record),
      ScalarMember("error", ErrorValue(record)),
  };
  std::string text = "{\n";
  for (std::size_t k = 0; k < members.size(); ++k) {
    text += members[k] + (k + 1 < members.size() ? ",\n" : "\n");
  }
  return text + "}\n";
}

}  // namespace qalt::output
