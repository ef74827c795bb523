#pragma once
// Whether sums of some terms come out the same in double whatever their
// order: then a side's sum may be taken as the node's minus the other
// side's, or kept and updated as samples leave, instead of summed afresh.

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

/// Takes terms one by one. exact() holds when every term is finite and all
/// are whole multiples of one power of two 2^e whose magnitudes together stay
/// below 2^(53 + e): every sum of some of them, in any order and with either
/// sign, is then a multiple of 2^e below 2^(53 + e), which a double holds, so
/// no addition rounds. Whole weights of moderate total are one such case,
/// weights of a few binary digits (0.5, 0.1f) another.
class ExactSums {
 public:
  void add(double term) {
    std::uint64_t bits;
    std::memcpy(&bits, &term, sizeof bits);
    bits &= ~(std::uint64_t{1} << 63);
    if (bits == 0) return;
    const int exponent = static_cast<int>(bits >> 52);
    if (exponent == 0x7ff) {  // inf or NaN
      finite = false;
      return;
    }
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    // The term is significand * 2^(exponent - 1075), or fraction * 2^-1074 when subnormal.
    const std::uint64_t significand = exponent == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
    const int lowest = (exponent == 0 ? -1074 : exponent - 1075) + __builtin_ctzll(significand);
    if (lowest < lowestBit) lowestBit = lowest;
    // Each partial sum is a multiple of 2^lowestBit: exact while below
    // 2^(53 + lowestBit), and at least that once it is not.
    magnitude += std::fabs(term);
  }

  bool exact() const {
    return finite && (lowestBit == INT_MAX || magnitude < std::ldexp(1.0, 53 + lowestBit));
  }

 private:
  double magnitude = 0;
  int lowestBit = INT_MAX;  // exponent of the lowest set bit among the terms
  bool finite = true;
};
