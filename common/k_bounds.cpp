#include "common/k_bounds.h"

#include <cstdio>
#include <cstdlib>

namespace {

// floor(2^(bits-1) / (2^p - 1)): the leading terms of sum_j 2^(bits-1-j*p) that are >= 1.
bool double_mersenne_k_min(uint32_t p, int bits, uint64_t* k) {
  auto term = [bits](int shift) { return bits - shift >= 0 ? (uint64_t{1} << (bits - shift)) : uint64_t{0}; };
  switch (p) {
    case 31: *k = term(32) + term(63) + term(94); return true;
    case 61: *k = term(62) + term(123); return true;
    case 89: *k = term(90); return true;
    case 107: *k = term(108); return true;
    case 127: *k = term(128); return true;
    default: return false;
  }
}

}  // namespace

uint64_t calculate_k_min(int is_fermat, uint32_t exponent, int bits) {
  if (is_fermat) {
    const int d = bits - static_cast<int>(exponent);
    return d == 64 ? ~uint64_t{0} : uint64_t{1} << d;
  }
  uint64_t k;
  if (!double_mersenne_k_min(exponent, bits, &k)) {
    std::printf("Bad calculate_k_min call\n");
    std::exit(1);
  }
  return k;
}

uint64_t calculate_k_max(int is_fermat, uint32_t exponent, int bits) {
  if (is_fermat) {
    const int d = bits - static_cast<int>(exponent);
    return d == 64 ? ~uint64_t{0} : (uint64_t{1} << d) - 1;
  }
  uint64_t k;
  if (!double_mersenne_k_min(exponent, bits, &k)) {
    std::printf("Bad calculate_k_max call\n");
    std::exit(1);
  }
  return k - 1;
}

k_range level_k_range(int is_fermat, uint32_t exponent, int bit_min, int bit_top, uint64_t line_k_min,
                      uint64_t line_k_max) {
  k_range r{calculate_k_min(is_fermat, exponent, bit_min), calculate_k_max(is_fermat, exponent, bit_top)};
  if (line_k_min > r.low) r.low = line_k_min;
  if (line_k_max != 0 && line_k_max < r.high) r.high = line_k_max;
  return r;
}

int class_has_candidates(int is_fermat, uint32_t exponent, uint64_t k_min, int cls) {
  const uint64_t k = k_min + static_cast<uint64_t>(static_cast<int64_t>(cls));
  if (is_fermat) {
    // q = k*2^e + 1
    if ((k & 1) == 0) return 0;
    const uint32_t e = exponent;
    const uint64_t r3 = (uint64_t{1} << (e % 2)) % 3;
    const uint64_t r5 = (uint64_t{1} << (e % 4)) % 5;
    const uint64_t r7 = (uint64_t{1} << (e % 6)) % 7;
    const uint64_t r11 = (uint64_t{1} << (e % 10)) % 11;
    if ((r3 * (k % 3) + 1) % 3 == 0) return 0;
    if ((r5 * (k % 5) + 1) % 5 == 0) return 0;
    if ((r7 * (k % 7) + 1) % 7 == 0) return 0;
    if ((r11 * (k % 11) + 1) % 11 == 0) return 0;
    return 1;
  }
  // q = 2k*M_p + 1; M_p is 7 mod 8 for all five p
  const uint64_t t = (k * (~uint64_t{0} - 1)) & 7;  // (-2k) mod 8
  if (t == 2 || t == 4) return 0;
  // m divides q = 2*M_p*k + 1 exactly when 2*M_p*k = -1 (mod m), that is when
  // c_m*(k mod m) = m-1 (mod m) with c_m = 2*(M_p mod m). So one multiplier per
  // small prime and exponent decides, without forming q. (c_11 = 12 is 2*6
  // left unreduced; modulo 11 it acts as 1.)
  uint64_t c3, c5, c7, c11;
  switch (exponent) {
    case 31: c3 = 2; c5 = 4; c7 = 2; c11 = 2; break;
    case 61: c3 = 2; c5 = 2; c7 = 2; c11 = 2; break;
    case 89: c3 = 2; c5 = 2; c7 = 6; c11 = 10; break;
    case 107: c3 = 2; c5 = 4; c7 = 6; c11 = 12; break;
    default: c3 = 2; c5 = 4; c7 = 2; c11 = 12; break;  // 127
  }
  if ((c3 * (k % 3)) % 3 == 2) return 0;
  if ((c5 * (k % 5)) % 5 == 4) return 0;
  if ((c7 * (k % 7)) % 7 == 6) return 0;
  if ((c11 * (k % 11)) % 11 == 10) return 0;
  return 1;
}
