// What makes each of the 37 factor-test kernels what it is: the kind of
// candidate, the width W, the number L of 32-bit limbs, the Barrett flavour
// and the start of the exponentiation. The arithmetic (barrett.h) and the
// block algorithm (factor_test.h) are templates over these descriptions; the
// kernels themselves (tf_barrett96_gs_*.cu) are one-line wrappers.
//
// Flavours (the reciprocal is u = floor(2^N / q); a squaring keeps
// tmp = floor(a^2 / 2^S) and estimates the quotient as floor(tmp*u / 2^X)):
//   A  N = bit_min + 32L, S = bit_min, X = 32L      (the kernels with bit_min_offset)
//   B  N = 64L + 16, S = 32L - 16, X = 32L + 32     (W = 32L; u has L+1 limbs)
//   C  N = 64L - 32, S = 32(L-1), X = 32L           (W = 32L - 20)
#pragma once

#include <cstdint>

namespace zorv::factor {

enum class flavour : int { A, B, C };

template <int W_, int L_, flavour F_, bool FULL_>
struct barrett_shape {
  static constexpr int width = W_;
  static constexpr int limbs32 = L_;  // L: 32-bit limbs of q, a and r
  static constexpr flavour fl = F_;
  // Width 188 reduces a fully in every squaring: its lazily reduced values
  // would not leave tmp room in six limbs.
  static constexpr bool full_reduction = FULL_;
  static_assert(L_ >= 3 && L_ <= 6, "three to six limbs");
  static_assert(W_ <= 32 * L_, "the width fits the limbs");
};

// A generalized Fermat kernel: candidates q = k*2^e + 1, start value
// BASE^(2^start_level), e - (start_level+1) squarings, result BASE^(2^(e-1)).
template <uint32_t BASE_, int W, int L, flavour F, int START_LEVEL, bool FULL = false>
struct gf_spec : barrett_shape<W, L, F, FULL> {
  static constexpr bool fermat = true;
  static constexpr uint32_t base = BASE_;
  static constexpr int start_level = START_LEVEL;
  // Lowest lower bit level at which the kernel runs, for the flavour-A shift.
  static constexpr int lowest_shift = 32 * L - 32;
  // Candidates below the flavour's bound never reach a generalized Fermat kernel.
  static constexpr bool narrow_fallback = false;
};

// A double Mersenne kernel for MM_p: q = 2k(2^p - 1) + 1, start value
// 2^start_exponent mod q, then `squarings` squarings: 2^(2^p) mod q.
template <int W, int L, flavour F, int P, int START_EXPONENT, int SQUARINGS, bool FULL = false>
struct mm_spec : barrett_shape<W, L, F, FULL> {
  static constexpr bool fermat = false;
  static constexpr int p = P;
  static constexpr int start_exponent = START_EXPONENT;
  static constexpr int squarings = SQUARINGS;
  // The lowest levels of MM31, MM107 and MM127 put bit_min below 32L-32.
  static constexpr int lowest_shift = 32 * L - 64;
  // MM61 at W 108 and MM89 at W 128 also serve candidates below the
  // flavour's bound, and the first candidate of a double Mersenne level lies
  // just below 2^bit_min: those take flavour A with the kernel's own limbs.
  static constexpr bool narrow_fallback = F != flavour::A;
  static_assert((1 << 7) == START_EXPONENT || (1 << 8) == START_EXPONENT, "2^128 or 2^256");
};

}  // namespace zorv::factor
