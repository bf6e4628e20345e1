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
