// START_POWER = BASE^(2^s) as compile-time 32-bit words, least significant
// first: the start value of the generalized Fermat kernels. For example
// 3^32 is the two words 0xe21e3e81 (low) and 0x6954f (high).
#pragma once

#include <cstdint>
#include <utility>

#include "device/kernel_lang.h"

namespace zorv::factor {

constexpr int START_POWER_WORDS = 6;  // 12^64 would need 230 bits; the largest used, 5^64, has 149

struct power_words {
  uint32_t w[START_POWER_WORDS];
};

// b^(2^s), computed by squaring; the words above the sixth are dropped, so
// only powers below 2^192 are meaningful.
ZORV_HOST_DEVICE constexpr power_words base_power(uint32_t b, int s) {
  power_words x{};
  x.w[0] = b;
  for (int level = 0; level < s; ++level) {
    power_words y{};
    for (int i = 0; i < START_POWER_WORDS; ++i) {
      uint64_t carry = 0;
      for (int j = 0; i + j < START_POWER_WORDS; ++j) {
        const uint64_t t = static_cast<uint64_t>(x.w[i]) * x.w[j] + y.w[i + j] + carry;
        y.w[i + j] = static_cast<uint32_t>(t);
        carry = t >> 32;
      }
    }
    x = y;
  }
  return x;
}

ZORV_HOST_DEVICE constexpr int power_bit_length(const power_words& x) {
  int len = 0;
  for (int i = 0; i < START_POWER_WORDS; ++i)
    for (int bit = 0; bit < 32; ++bit)
      if ((x.w[i] >> bit) & 1u) len = 32 * i + bit + 1;
  return len;
}

// One word as a scalar constant, which device code may use freely.
template <uint32_t B, int S, int I>
struct start_power_word {
  static constexpr uint32_t value = base_power(B, S).w[I];
};

template <uint32_t B, int S>
struct start_power_info {
  static constexpr int bits = power_bit_length(base_power(B, S));
  static_assert(bits <= 32 * START_POWER_WORDS - 1, "the start power fits its words");
};

static_assert(base_power(3, 5).w[0] == 0xe21e3e81u && base_power(3, 5).w[1] == 0x6954fu &&
                  base_power(3, 5).w[2] == 0,
              "3^32");

}  // namespace zorv::factor
