#!/usr/bin/env python3
"""Writes core/powers_of_five.inc: 5^q for q from -342 to 308 as 128-bit
significands T with 2^127 <= T < 2^128 and 5^q = T_exact * 2^(b(q)), where T is
T_exact rounded down (exact for 0 <= q <= 55) and
b(q) = floor(q * log2(5)) - 127 = ((q * 217706) >> 16) - q - 127.
   scripts/gen/powers_of_five.py > core/powers_of_five.inc"""

SMALLEST, LARGEST = -342, 308


def floor_log2_of_five_to(q):
    """floor(log2(5^q)), exactly, from integers."""
    if q >= 0:
        return (5 ** q).bit_length() - 1
    # 1 / 5^-q lies strictly between 2^-L and 2^-(L-1), L the bit length of 5^-q.
    return -(5 ** -q).bit_length()


def significand(q):
    e = floor_log2_of_five_to(q)
    shift = 127 - e  # T_exact = 5^q * 2^shift lies in [2^127, 2^128)
    if q >= 0:
        t = (5 ** q << shift) if shift >= 0 else (5 ** q >> -shift)
    else:
        t = (1 << shift) // 5 ** -q
    assert 1 << 127 <= t < 1 << 128
    assert ((q * 217706) >> 16) - q == e, q
    return t


def main():
    print("// 128-bit significands of the powers of five from 5^%d to 5^%d, rounded down;" % (SMALLEST, LARGEST))
    print("// written by scripts/gen/powers_of_five.py. Each entry: high word, low word.")
    print("// clang-format off")
    for q in range(SMALLEST, LARGEST + 1):
        t = significand(q)
        print("{0x%016x, 0x%016x},  // 5^%d" % (t >> 64, t & ((1 << 64) - 1), q))
    print("// clang-format on")


if __name__ == "__main__":
    main()
