#include "analysis/reference_note.h"

#include <array>
#include <charconv>
#include <utility>

namespace qalt::analysis {
namespace {

std::string Tenths(double seconds) {
  std::array<char, 32> digits;
  const auto end =
      std::to_chars(digits.data(), digits.data() + digits.size(), seconds, std::chars_format::fixed, 1).ptr;
  return std::string(digits.data(), end);
}

// Each reason with its count, in a fixed order.
std::array<std::pair<long long, const char*>, 5> Reasons(const ReferenceUse& use) {
  return {{{use.nearBoundary, "near a rendering boundary"},
           {use.uncertainCofactors, "whose cofactors the inverse bounds too loosely"},
           {use.possibleOverflow, "whose minors could overflow"},
           {use.exactSums, "for the exact KMO sums"},
           {use.twoVariables, "of two variables"}}};
}

}  // namespace

std::optional<std::string> SlowReferenceNote(const ReferenceUse& use, long long pairsTotal) {
  if (use.askedFor || use.pairs == 0 || !(use.seconds > kSlowReferenceSeconds)) return std::nullopt;
  std::string note = "the reference method computed ";
  note += use.wholeSweep ? "all " + std::to_string(pairsTotal) + " pairs"
                         : std::to_string(use.pairs) + " of " + std::to_string(pairsTotal) + " pairs";
  note += " in " + Tenths(use.seconds) + " s";
  if (use.wholeSweep) return note + " (three factorised minors a pair)";
  const char* separator = ": ";
  for (const auto& [count, why] : Reasons(use)) {
    if (count == 0) continue;
    note += separator + std::to_string(count) + " " + why;
    separator = ", ";
  }
  return note;
}

}  // namespace qalt::analysis
