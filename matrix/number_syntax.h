#pragma once
// The spelling of numbers in a correlation-matrix file: the order is a
// decimal or hexadecimal integer, the matrix values are decimal reals with a
// point. Our own code decides what is a number; only the digits of an
// accepted real reach the C library, and always in the "C" locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qalt {

// order   = decimal | hex
// decimal = [sign] digit {digit}           value in -2147483648 .. 2147483647
// hex     = ("$" | "x" | "X" | "0x" | "0X") hexdigit {hexdigit}
//           at most 8 significant digits; the 32 bits are read as signed
// sign    = "+" | "-"
// Throws IoError(106) for anything else.
std::int32_t ConvertOrderToken(std::string_view token);

// real     = [sign] body                   body not empty
// body     = {digit} ["." {digit}] [exponent]
// exponent = ("E" | "e") [sign] digit {digit}
// The decimal value is formed with a 64-bit significand, rounded to nearest,
// then rounded to the nearest double; a body with no digit before its
// exponent ("." or "e5") is a zero of the token's sign. Values too small
// become subnormal or zero. Throws IoError(106) for anything outside the
// grammar and FloatOverflowError() for a value beyond the double range.
double ConvertRealToken(std::string_view token);

// A token is read whole, however long its run of bytes, in bounded memory:
// the builders below take it byte by byte and keep only what can change its
// value.

// Keeps an order token with its run of leading zeros (after the sign or the
// hexadecimal prefix) cut to two, which changes neither its value nor
// whether it converts; what is still longer than any valid order cannot
// convert.
class OrderTokenBuilder {
 public:
  void Add(char c);
  // As ConvertOrderToken of the whole token.
  std::int32_t Convert() const;

 private:
  static constexpr std::size_t kMaxKeptBytes = 64;
  bool IsRedundantLeadingZero(char c) const;

  std::string kept_;
  bool tooLong_ = false;
};

// Keeps a real token as it is while it has at most kVerbatimBytes bytes, and
// beside that its value in a folded form: sign, the first kMaxDigits
// significant digits, whether any digit dropped after them is not zero, and
// the decimal exponent. A longer token is converted from the folded form,
// which rounds to the same double as the whole token would: the two differ
// only beyond the kept digits, and every boundary between two extended
// values that could round to different doubles has at most about 820
// significant digits (midpoints near 2^-1075 have the most), so no boundary
// lies between them. Below that range both round to a zero of their sign.
class RealTokenBuilder {
 public:
  static constexpr std::size_t kVerbatimBytes = 1024;
  static constexpr std::size_t kMaxDigits = 1024;

  void Add(char c);
  // As ConvertRealToken of the whole token.
  double Convert() const;

 private:
  enum class Part { Start, Sign, Integer, Fraction, ExponentMark, ExponentSign, Exponent, Invalid };

  void AddMantissaDigit(char c, bool inFraction);
  void AddExponentDigit(char c);
  std::string FoldedText() const;

  std::string verbatim_;
  std::size_t length_ = 0;
  Part part_ = Part::Start;
  bool negative_ = false;
  bool hasMantissaDigits_ = false;
  std::string digits_;                     // significant digits kept, no leading zeros
  bool nonzeroDropped_ = false;            // a dropped digit after them is not zero
  std::int64_t integerDigits_ = 0;         // significant digits before the point
  std::int64_t leadingFractionZeros_ = 0;  // zeros after the point before the first significant digit
  std::int64_t exponent_ = 0;              // saturated, far beyond any finite value
  bool exponentNegative_ = false;
};

// A number in a cell of a delimited table, as R, pandas and spreadsheets
// write them:
//   cell-number = [sign] (digit {digit} [point {digit}] | point digit {digit}) [exponent]
//   point       = "." | "," where `commaPoint` (a semicolon- or tab-separated file)
// At most DelimitedReader's cell size, so no folding is needed.
bool IsCellNumber(std::string_view text, bool commaPoint);

// Whether a cell of raw data marks a missing value, as R, pandas and the
// statistics packages write one:
//   missing = "" | "NA" | "NaN" | "nan" | "."
inline bool IsMissingCell(std::string_view text) {
  return text.empty() || text == "NA" || text == "NaN" || text == "nan" || text == ".";
}
// Its value as a matrix file's real: the same text gives the same double in
// either format. Throws FloatOverflowError() beyond the double range.
double ConvertCellNumber(std::string_view text);
// Its value rounded straight to the nearest double (std::from_chars), which
// is faster, for raw data. Throws FloatOverflowError() beyond the double range.
double ConvertDataNumber(std::string_view text);

// A bound on the memory that reading one token takes, however long it is:
// the kept text and digits, and the text that is converted with its copy,
// each with room for a sign, a point and an exponent.
inline constexpr std::size_t kTokenWorkingBytes = 4 * (RealTokenBuilder::kVerbatimBytes + 32);

}  // namespace qalt
