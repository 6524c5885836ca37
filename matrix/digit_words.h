#pragma once
// ASCII digits eight at a time in a 64-bit word, loaded little-endian (the
// first digit in the lowest byte): the readers' building blocks.

#include <bit>
#include <cstdint>
#include <cstring>

namespace qalt::digit_words {

static_assert(std::endian::native == std::endian::little, "the digits are loaded eight at a time");

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kZeros = 0x30 * kEachByte;  // "00000000"

inline std::uint64_t LoadEight(const char* p) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

// Not zero in the byte of the first byte that is no ASCII digit, zero in
// every byte before it (and zero throughout when all eight are digits): a
// digit's high half is 3, and stays 3 when 6 is added. A carry out of a byte
// of 0xFA or more spoils only the bytes after that byte, itself no digit.
inline std::uint64_t NonDigitBytes(std::uint64_t bytes) {
  constexpr std::uint64_t kHighHalves = 0xF0 * kEachByte;
  return ((bytes & kHighHalves) ^ kZeros) | (((bytes + 0x06 * kEachByte) & kHighHalves) ^ kZeros);
}

// The value of eight ASCII digits, the first the most significant, in three
// multiplications.
inline std::uint64_t EightDigitsValue(std::uint64_t bytes) {
  bytes -= kZeros;
  bytes = bytes * 10 + (bytes >> 8);
  return (((bytes & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((bytes >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
}

// The value of the first `count` (1 to 8) of the eight bytes, digits: they
// are moved to the end of the word and "0"s put before them.
inline std::uint64_t LeadingDigitsValue(std::uint64_t bytes, int count) {
  const int shift = 8 * (8 - count);
  // Two shifts by half, so that a count of 8 shifts by no more than the word has.
  return EightDigitsValue((bytes << shift) | ((kZeros >> (63 - shift)) >> 1));
}

}  // namespace qalt::digit_words
