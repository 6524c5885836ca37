#include "output/json_output.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "output/factorability_json.h"
#include "output/json_members.h"
#include "output/number_text.h"
#include "output/parallel_text.h"
#include "output/record_names.h"
#include "stats/adequacy.h"

namespace qalt::output {

namespace {

// 2: the variables' names beside their numbers, the number of cases, and
// the pair's partial correlation called "partial" (it was "p").
// 3: the factorability checks (Bartlett's test, the anti-image matrices,
// the drop procedure, smoothing); `n` may come from the command line.
constexpr int kSchemaVersion = 3;

bool NeedsEscape(char c) { return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20; }

// `text` as a JSON string, appended to `out`: the runs between escapes whole.
void AppendJsonQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (;;) {
    const auto special = std::find_if(text.begin(), text.end(), NeedsEscape);
    out.append(text.begin(), special);
    if (special == text.end()) break;
    const char c = *special;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    }
    text.remove_prefix(static_cast<std::size_t>(special - text.begin()) + 1);
  }
  out += '"';
}

// Members of one object on one line, {"a": 1, "b": 2}, appended to a text
// in place: the pairs' objects are many, and copies of them add up.
class AppendedObject {
 public:
  explicit AppendedObject(std::string& text) : text_(text), start_(text.size()) {}
  AppendedObject& Member(std::string_view name, std::string_view valueText) {
    text_ += text_.size() == start_ ? "{" : ", ";
    AppendJsonQuoted(text_, name);
    text_ += ": ";
    text_ += valueText;
    return *this;
  }
  void Close() { text_ += text_.size() == start_ ? "{}" : "}"; }

 private:
  std::string& text_;
  std::size_t start_;
};

// The layout of a named array of one-line items, one per line, at the
// document's level: the opening, what goes before item k, the closing.
std::string ArrayOpening(std::string_view name) { return "  " + JsonQuoted(name) + ": ["; }
std::string_view BeforeItem(std::size_t k) { return k == 0 ? "\n    " : ",\n    "; }
std::string_view ArrayClosing(bool empty) { return empty ? "]" : "\n  ]"; }

// A value that may be missing: the number, or null.
std::string NumberOrNull(const std::optional<Extended>& value) {
  return value ? RoundTripText(*value) : "null";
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

// Every variable's name as a JSON string, quoted once for all the pairs.
std::vector<std::string> QuotedNames(const SweepRecord& record) {
  std::vector<std::string> names;
  for (int k = 0; k < record.order; ++k) names.push_back(QuotedName(record, k));
  return names;
}

// Pair (i, j), indices from 0, by its labels from 1 and its names.
AppendedObject& PairMembers(AppendedObject& object, const std::vector<std::string>& quotedNames, int i,
                            int j) {
  return object.Member("row", std::to_string(i + 1))
      .Member("column", std::to_string(j + 1))
      .Member("row_name", quotedNames[static_cast<std::size_t>(i)])
      .Member("column_name", quotedNames[static_cast<std::size_t>(j)]);
}

// The largest member by far: its items go straight into the document.
void AppendPairsMember(std::string& text, const SweepRecord& record,
                       const std::vector<std::string>& quotedNames) {
  text += ArrayOpening("pairs");
  AppendInParallel(text, record.pairs.size(), [&](std::string& piece, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) {
      const PairValue& pair = record.pairs[k];
      piece += BeforeItem(k);
      AppendedObject item(piece);
      PairMembers(item, quotedNames, pair.i, pair.j)
          .Member("r", RoundTripChars(pair.r).View())
          .Member("partial", RoundTripChars(pair.p).View())
          .Close();
    }
  });
  text += ArrayClosing(record.pairs.empty());
}

// Per-item adequacy needs every pair: after a failed pair it is null.
std::string MsaMember(const SweepRecord& record) {
  if (!record.allPairsDone) return ScalarMember("msa", "null");
  std::vector<std::string> items;
  const std::vector<ItemAdequacy> adequacy = PerItemAdequacy(record);
  for (std::size_t k = 0; k < adequacy.size(); ++k) {
    std::string item;
    AppendedObject(item)
        .Member("variable", std::to_string(k + 1))
        .Member("name", QuotedName(record, static_cast<int>(k)))
        .Member("msa", NumberOrNull(adequacy[k].msa))
        .Member("sum_r2", RoundTripText(adequacy[k].sums.sumR))
        .Member("sum_r2_p2", RoundTripText(adequacy[k].sums.sumAll))
        .Close();
    items.push_back(std::move(item));
  }
  return ArrayMember("msa", items);
}

// null on success; otherwise the message, where it arose ("pair" or
// "kmo"), and for a pair its labels from 1, its names and its indices
// from 0.
std::string ErrorValue(const SweepRecord& record, const std::vector<std::string>& quotedNames) {
  if (!record.failure) return "null";
  std::string text;
  AppendedObject error(text);
  error.Member("message", JsonQuoted(record.failure->message()));
  if (record.failedPair) {
    const auto [i, j] = *record.failedPair;
    PairMembers(error.Member("at", JsonQuoted("pair")), quotedNames, i, j)
        .Member("i", std::to_string(i))
        .Member("j", std::to_string(j));
  } else {
    error.Member("at", JsonQuoted(record.allPairsDone ? "kmo" : "order"));
  }
  error.Close();
  return text;
}

}  // namespace

std::string JsonQuoted(std::string_view text) {
  std::string quoted;
  AppendJsonQuoted(quoted, text);
  return quoted;
}

std::string JsonDocument(const SweepRecord& record, const Factorability& checks) {
  constexpr std::size_t kTypicalPairBytes = 160;
  const std::vector<std::string> quotedNames = QuotedNames(record);
  std::string text = "{\n";
  text.reserve(record.pairs.size() * kTypicalPairBytes + 4096);
  const auto add = [&text](const std::string& member) { text += member + ",\n"; };
  add(ScalarMember("schema", std::to_string(kSchemaVersion)));
  add(ScalarMember("order", std::to_string(record.order)));
  add(ScalarMember("n", CasesValue(record, checks)));
  add(VariablesMember(record));
  AppendPairsMember(text, record, quotedNames);
  text += ",\n";
  add(ScalarMember("sum_r2", RoundTripText(record.sums.sumR)));
  add(ScalarMember("sum_r2_p2", RoundTripText(record.sums.sumAll)));
  add(ScalarMember("kmo", NumberOrNull(record.kmo)));
  add(MsaMember(record));
  // The checks come before the error, which stays last.
  for (const std::string& member : FactorabilityMembers(record, checks)) add(member);
  text += ScalarMember("error", ErrorValue(record, quotedNames)) + "\n}\n";
  return text;
}

}  // namespace qalt::output
