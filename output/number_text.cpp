#include "output/number_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qalt::output {

namespace {

// Long enough for any precision used here.
constexpr int kBufferSize = 64;

template <typename... Format>
std::string CharsOf(Format... format) {
  char buffer[kBufferSize];
  const std::to_chars_result result = std::to_chars(buffer, buffer + kBufferSize, format...);
  return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

// The shortest form into `buffer`, "?" if it does not fit; its length.
template <typename Value>
std::size_t ShortestInto(char* buffer, std::size_t size, Value value) {
  const std::to_chars_result result = std::to_chars(buffer, buffer + size, value);
  if (result.ec != std::errc()) {
    buffer[0] = '?';
    return 1;
  }
  return static_cast<std::size_t>(result.ptr - buffer);
}

}  // namespace

RoundTripChars::RoundTripChars(Extended value) : size_(ShortestInto(buffer_, kBufferSize, value)) {}
RoundTripChars::RoundTripChars(double value) : size_(ShortestInto(buffer_, kBufferSize, value)) {}

std::string RoundTripText(Extended value) { return std::string(RoundTripChars(value).View()); }
std::string RoundTripText(double value) { return std::string(RoundTripChars(value).View()); }

namespace {

constexpr int kDoubleDigits = 17;  // enough for any double to round-trip

// Whether DoubleRoundTripText writes `value` as the double nearest it.
bool WrittenAsDouble(Extended value) {
  const Extended magnitude = std::fabs(value);
  const bool doubleHoldsIt = magnitude == 0 || (magnitude >= DBL_MIN && magnitude <= DBL_MAX);
  return doubleHoldsIt || !std::isfinite(value);
}

}  // namespace

std::string DoubleRoundTripText(Extended value) {
  if (WrittenAsDouble(value)) return CharsOf(static_cast<double>(value));
  return SignificantText(value, kDoubleDigits);
}

void AppendRoundTrip(std::string& text, double value) { text += RoundTripChars(value).View(); }

void AppendDoubleRoundTrip(std::string& text, Extended value) {
  if (WrittenAsDouble(value)) {
    AppendRoundTrip(text, static_cast<double>(value));
  } else {
    text += SignificantText(value, kDoubleDigits);
  }
}

void AppendInteger(std::string& text, long long value) {
  char buffer[24];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  text.append(buffer, result.ptr);
}

void ReserveOutput(std::string& text, std::size_t size) {
  text.reserve(size);
#if defined(MADV_HUGEPAGE)
  // Only the whole huge pages inside the buffer; a hint, so a refusal changes nothing.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + text.capacity()) & ~(kHugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

std::string SignificantText(Extended value, int digits) {
  return CharsOf(value, std::chars_format::general, digits);
}

}  // namespace qalt::output
