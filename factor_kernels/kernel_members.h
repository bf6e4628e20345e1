// The 37 members of the factor-test kernel family as descriptions
// (kernel_specs.h): width W, limbs L, flavour, and the start of the
// exponentiation. The kernels of tf_barrett96_gs_*.cu are built from these,
// and the tests run the same descriptions.
#pragma once

#include <cstdint>

#include "factor_kernels/kernel_specs.h"

namespace zorv::factor::members {

// --- double Mersenne: the same in every build ------------------------------
//                       W   L  flavour      p  2^E  squarings
using mm89_31 = mm_spec<89, 3, flavour::A, 31, 128, 24>;
using mm96_31 = mm_spec<96, 3, flavour::B, 31, 128, 24>;
using mm108_61 = mm_spec<108, 4, flavour::C, 61, 128, 54>;
using mm120_61 = mm_spec<120, 4, flavour::A, 61, 128, 54>;
using mm128_61 = mm_spec<128, 4, flavour::B, 61, 256, 53>;
using mm128_89 = mm_spec<128, 4, flavour::B, 89, 256, 81>;
using mm140_89 = mm_spec<140, 5, flavour::C, 89, 256, 81>;
using mm152_89 = mm_spec<152, 5, flavour::A, 89, 256, 81>;
using mm160_89 = mm_spec<160, 5, flavour::B, 89, 256, 81>;
using mm152_107 = mm_spec<152, 5, flavour::A, 107, 256, 99>;
using mm160_107 = mm_spec<160, 5, flavour::B, 107, 256, 99>;
using mm172_107 = mm_spec<172, 6, flavour::C, 107, 256, 99>;
using mm183_127 = mm_spec<183, 6, flavour::A, 127, 256, 119>;
using mm185_127 = mm_spec<185, 6, flavour::A, 127, 256, 119>;
using mm188_127 = mm_spec<188, 6, flavour::A, 127, 256, 119, true>;

// --- generalized Fermat: START_LEVEL by base --------------------------------
constexpr int start_level_of(uint32_t base, int b3, int b5, int b6, int b10, int b12) {
  // The last value is the fallback: a base other than 3, 5, 6 or 10 takes b12, so a further base
  // needs its own branch.
  return base == 3 ? b3 : base == 5 ? b5 : base == 6 ? b6 : base == 10 ? b10 : b12;
}
// The three patterns of START_LEVEL (BASE 3 / 5 / 6 / 10 / 12).
template <uint32_t B> constexpr int LEVEL_89_F0_31 = start_level_of(B, 5, 5, 4, 4, 4);
// Base 6 starts at 6^32, 83 bits, which still fits the 96 bits of a three-limb kernel. It saves
// one squaring over LEVEL_89_F0_31, where base 6 starts at 6^16.
template <uint32_t B> constexpr int LEVEL_LOW = start_level_of(B, 5, 5, 5, 4, 4);
// One level more saves one squaring, for every base but 6, which stays at 5. The largest start
// value, 5^64, has 149 bits: it needs five limbs, so no kernel of three or four limbs may use this
// pattern.
template <uint32_t B> constexpr int LEVEL_HIGH = start_level_of(B, 6, 6, 5, 5, 5);

// For base 6 and e = 20, the start value 6^(2^4) and 20 - 5 = 15 squarings give 6^(2^19). At
// bit_min = 64 the reciprocal is floor(2^160 / q), which fits three limbs because q is above 2^64.
template <uint32_t B> using gf89_F0_31 = gf_spec<B, 89, 3, flavour::A, LEVEL_89_F0_31<B>>;
// Flavour B's shifts depend on L alone: N = 208, S = 80, X = 128. The four limbs of u =
// floor(2^208 / q) suffice only for q above 2^80, so smaller candidates must go to the flavour A
// kernel.
template <uint32_t B> using gf96_F0_31 = gf_spec<B, 96, 3, flavour::B, LEVEL_LOW<B>>;
template <uint32_t B> using gf89_F32_63 = gf_spec<B, 89, 3, flavour::A, LEVEL_LOW<B>>;
template <uint32_t B> using gf96_F32_63 = gf_spec<B, 96, 3, flavour::B, LEVEL_LOW<B>>;
// Here N = 224, S = 96 and X = 128, so u fits four limbs only for q above 2^96. Lower levels
// belong to the three-limb kernels.
template <uint32_t B> using gf108_F32_63 = gf_spec<B, 108, 4, flavour::C, LEVEL_LOW<B>>;
template <uint32_t B> using gf120_F32_63 = gf_spec<B, 120, 4, flavour::A, LEVEL_LOW<B>>;
template <uint32_t B> using gf128_F32_63 = gf_spec<B, 128, 4, flavour::B, LEVEL_LOW<B>>;
// The exponent range is no template parameter: for the same B this is the same type as
// gf108_F32_63, and code specialized on the description cannot tell the two families apart.
template <uint32_t B> using gf108_F64_95 = gf_spec<B, 108, 4, flavour::C, LEVEL_LOW<B>>;
template <uint32_t B> using gf120_F64_95 = gf_spec<B, 120, 4, flavour::A, LEVEL_LOW<B>>;
template <uint32_t B> using gf128_F64_95 = gf_spec<B, 128, 4, flavour::B, LEVEL_LOW<B>>;
// N = 288 and S = 128 ask for q above 2^128. This width keeps LEVEL_LOW, so base 3 takes one
// squaring more here than in gf152_F64_95.
template <uint32_t B> using gf140_F64_95 = gf_spec<B, 140, 5, flavour::C, LEVEL_LOW<B>>;
template <uint32_t B> using gf152_F64_95 = gf_spec<B, 152, 5, flavour::A, LEVEL_HIGH<B>>;
template <uint32_t B> using gf160_F64_95 = gf_spec<B, 160, 5, flavour::B, LEVEL_HIGH<B>>;
template <uint32_t B> using gf140_F96_127 = gf_spec<B, 140, 5, flavour::C, LEVEL_LOW<B>>;
template <uint32_t B> using gf152_F96_127 = gf_spec<B, 152, 5, flavour::A, LEVEL_HIGH<B>>;
template <uint32_t B> using gf160_F96_127 = gf_spec<B, 160, 5, flavour::B, LEVEL_HIGH<B>>;
// With six limbs N = 352 and S = 160, so q must be above 2^160.
template <uint32_t B> using gf172_F96_127 = gf_spec<B, 172, 6, flavour::C, LEVEL_HIGH<B>>;
template <uint32_t B> using gf183_F96_127 = gf_spec<B, 183, 6, flavour::A, LEVEL_HIGH<B>>;
template <uint32_t B> using gf172_F128_159 = gf_spec<B, 172, 6, flavour::C, LEVEL_HIGH<B>>;
template <uint32_t B> using gf183_F128_159 = gf_spec<B, 183, 6, flavour::A, LEVEL_HIGH<B>>;
// Differs from gf183_F128_159 in the width alone; the reduction is still lazy.
template <uint32_t B> using gf185_F128_159 = gf_spec<B, 185, 6, flavour::A, LEVEL_HIGH<B>>;
// The last argument must stay: FULL defaults to false, and the code would compile without it. For
// q just under 2^188 and bit_min = 187, a below q keeps tmp below 2^189, but an a of 3q would push
// it past the 192 bits of six limbs.
template <uint32_t B> using gf188_F128_159 = gf_spec<B, 188, 6, flavour::A, LEVEL_HIGH<B>, true>;

}  // namespace zorv::factor::members

// The kernels and their descriptions, for code that visits all of them:
// X(kernel name, description).
#define ZORV_MM_KERNEL_MEMBERS(X)                                                                    \
  X(tarnek_barrett89_M31gs, mm89_31) X(tarnek_barrett96_M31gs, mm96_31)                             \
  X(tarnek_barrett108_M61gs, mm108_61) X(tarnek_barrett120_M61gs, mm120_61)                         \
  X(tarnek_barrett128_M61gs, mm128_61) X(tarnek_barrett128_M89gs, mm128_89)                         \
  X(tarnek_barrett140_M89gs, mm140_89) X(tarnek_barrett152_M89gs, mm152_89)                         \
  X(tarnek_barrett160_M89gs, mm160_89) X(tarnek_barrett152_M107gs, mm152_107)                       \
  X(tarnek_barrett160_M107gs, mm160_107) X(tarnek_barrett172_M107gs, mm172_107)                     \
  X(tarnek_barrett183_M127gs, mm183_127) X(tarnek_barrett185_M127gs, mm185_127)                     \
  X(tarnek_barrett188_M127gs, mm188_127)
// B must be a constant expression. The kernel names do not contain the base, so expansions for two
// bases repeat the same names with different descriptions. Each description has a single template
// argument: a comma between angle brackets would split it into two arguments of X.
#define ZORV_GF_KERNEL_MEMBERS(X, B)                                                                 \
  X(tarnek_barrett89_F0_31gs, gf89_F0_31<B>) X(tarnek_barrett96_F0_31gs, gf96_F0_31<B>)             \
  X(tarnek_barrett89_F32_63gs, gf89_F32_63<B>) X(tarnek_barrett96_F32_63gs, gf96_F32_63<B>)         \
  X(tarnek_barrett108_F32_63gs, gf108_F32_63<B>) X(tarnek_barrett120_F32_63gs, gf120_F32_63<B>)     \
  X(tarnek_barrett128_F32_63gs, gf128_F32_63<B>) X(tarnek_barrett108_F64_95gs, gf108_F64_95<B>)     \
  X(tarnek_barrett120_F64_95gs, gf120_F64_95<B>) X(tarnek_barrett128_F64_95gs, gf128_F64_95<B>)     \
  X(tarnek_barrett140_F64_95gs, gf140_F64_95<B>) X(tarnek_barrett152_F64_95gs, gf152_F64_95<B>)     \
  X(tarnek_barrett160_F64_95gs, gf160_F64_95<B>) X(tarnek_barrett140_F96_127gs, gf140_F96_127<B>)   \
  X(tarnek_barrett152_F96_127gs, gf152_F96_127<B>) X(tarnek_barrett160_F96_127gs, gf160_F96_127<B>) \
  X(tarnek_barrett172_F96_127gs, gf172_F96_127<B>) X(tarnek_barrett183_F96_127gs, gf183_F96_127<B>) \
  X(tarnek_barrett172_F128_159gs, gf172_F128_159<B>)                                                 \
  X(tarnek_barrett183_F128_159gs, gf183_F128_159<B>)                                                 \
  X(tarnek_barrett185_F128_159gs, gf185_F128_159<B>)                                                 \
  X(tarnek_barrett188_F128_159gs, gf188_F128_159<B>)
