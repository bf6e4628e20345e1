// The search space of one bit level: the k bounds of a bit count and the
// filter of the 4620 classes (4620 = 4*3*5*7*11), 960 of which hold
// candidates that are not divisible by 2, 3, 5, 7 or 11 (and, for double
// Mersenne numbers, are +-1 modulo 8).
#pragma once

#include <cstdint>

#include "common/constants.h"

// Generalized Fermat (is_fermat 1): 2^(bits-e), saturating at 2^64-1 for bits-e = 64.
// Double Mersenne (is_fermat 0): floor(2^(bits-1)/(2^p-1)).
// Another double Mersenne exponent ends the process.
uint64_t calculate_k_min(int is_fermat, uint32_t exponent, int bits);
// The largest k of bit level `bits`: calculate_k_min(bits) - 1, or 2^64-1.
uint64_t calculate_k_max(int is_fermat, uint32_t exponent, int bits);
// 1 when class `cls` (k = k_min + cls + 4620*j) can hold a candidate factor.
int class_has_candidates(int is_fermat, uint32_t exponent, uint64_t k_min, int cls);

// The k values from `low` to `high`, both included; none when low > high.
struct k_range {
  uint64_t low;
  uint64_t high;
  bool empty() const { return low > high; }
};

// The one rule for the k range that a run of the bit levels above `bit_min`
// up to `bit_top` covers: from calculate_k_min(bit_min) to
// calculate_k_max(bit_top), narrowed to a work line's k limits (0 = no limit;
// all comparisons unsigned). Work-line limits can leave it empty.
k_range level_k_range(int is_fermat, uint32_t exponent, int bit_min, int bit_top, uint64_t line_k_min,
                      uint64_t line_k_max);
