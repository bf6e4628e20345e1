// The 37 factor-test kernels of device unit tf_barrett96_gs, one row each.
// Every use expands this one list: the kernels' declarations
// (tf_barrett96_gs.h) and definitions (tf_barrett96_gs_*.cu), the kernel
// choice table of the engine, and the tests of the kernels' arithmetic.
// Adding a kernel is adding a row.
//
// X(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST)
//   W           the largest factor size in bits the kernel is built for
//   FAMILY      F0_31 ... F128_159 (exponent range), M31 ... M127 (MM_p)
//   KIND        GF (candidates k*2^e+1) or MM (candidates 2k(2^p-1)+1)
//   L, FL, START, RED   the arithmetic (kernel_specs.h): 32-bit limbs, Barrett
//               flavour, start of the exponentiation (GF: the START_LEVEL
//               pattern by base; MM: 2^128 or 2^256), lazy or full reduction
//   OFFSET      the type of the last parameter bit_min_offset, or none
//   SUBTRAHEND  bit_min_offset = bit_min - SUBTRAHEND (0: no such parameter)
//   HIGHEST     the highest bit level the kernel is chosen for
// Within a family the rows are in the order the choice tries them.
#pragma once

#include <cstdint>

#include "factor_kernels/kernel_specs.h"

#define ZORV_FACTOR_KERNELS(X)                                                  \
  X( 89, F0_31,    GF, 3, A, LEVEL_89_F0_31, lazy, uint32_t,  63,  89)          \
  X( 96, F0_31,    GF, 3, B, LEVEL_LOW,      lazy, none,       0,  96)          \
  X( 89, F32_63,   GF, 3, A, LEVEL_LOW,      lazy, int32_t,   63,  89)          \
  X( 96, F32_63,   GF, 3, B, LEVEL_LOW,      lazy, none,       0,  96)          \
  X(108, F32_63,   GF, 4, C, LEVEL_LOW,      lazy, none,       0, 108)          \
  X(120, F32_63,   GF, 4, A, LEVEL_LOW,      lazy, uint32_t,  95, 120)          \
  X(128, F32_63,   GF, 4, B, LEVEL_LOW,      lazy, none,       0, 128)          \
  X(108, F64_95,   GF, 4, C, LEVEL_LOW,      lazy, none,       0, 108)          \
  X(120, F64_95,   GF, 4, A, LEVEL_LOW,      lazy, uint32_t,  95, 120)          \
  X(128, F64_95,   GF, 4, B, LEVEL_LOW,      lazy, none,       0, 128)          \
  X(140, F64_95,   GF, 5, C, LEVEL_LOW,      lazy, none,       0, 140)          \
  X(152, F64_95,   GF, 5, A, LEVEL_HIGH,     lazy, uint32_t, 127, 152)          \
  X(160, F64_95,   GF, 5, B, LEVEL_HIGH,     lazy, none,       0, 160)          \
  X(140, F96_127,  GF, 5, C, LEVEL_LOW,      lazy, none,       0, 140)          \
  X(152, F96_127,  GF, 5, A, LEVEL_HIGH,     lazy, uint32_t, 127, 152)          \
  X(160, F96_127,  GF, 5, B, LEVEL_HIGH,     lazy, none,       0, 160)          \
  X(172, F96_127,  GF, 6, C, LEVEL_HIGH,     lazy, none,       0, 172)          \
  X(183, F96_127,  GF, 6, A, LEVEL_HIGH,     lazy, uint32_t, 159, 183)          \
  X(172, F128_159, GF, 6, C, LEVEL_HIGH,     lazy, none,       0, 172)          \
  X(183, F128_159, GF, 6, A, LEVEL_HIGH,     lazy, uint32_t, 159, 183)          \
  X(185, F128_159, GF, 6, A, LEVEL_HIGH,     lazy, uint32_t, 159, 185)          \
  X(188, F128_159, GF, 6, A, LEVEL_HIGH,     full, uint32_t, 159, 188)          \
  X( 89, M31,      MM, 3, A, 128,            lazy, uint32_t,  63,  89)          \
  X( 96, M31,      MM, 3, B, 128,            lazy, none,       0,  96)          \
  X(108, M61,      MM, 4, C, 128,            lazy, none,       0, 108)          \
  X(120, M61,      MM, 4, A, 128,            lazy, uint32_t,  95, 120)          \
  X(128, M61,      MM, 4, B, 256,            lazy, none,       0, 125)          \
  X(128, M89,      MM, 4, B, 256,            lazy, none,       0, 128)          \
  X(140, M89,      MM, 5, C, 256,            lazy, none,       0, 140)          \
  X(152, M89,      MM, 5, A, 256,            lazy, uint32_t, 127, 152)          \
  X(160, M89,      MM, 5, B, 256,            lazy, none,       0, 153)          \
  X(152, M107,     MM, 5, A, 256,            lazy, uint32_t, 127, 152)          \
  X(160, M107,     MM, 5, B, 256,            lazy, none,       0, 160)          \
  X(172, M107,     MM, 6, C, 256,            lazy, none,       0, 172)          \
  X(183, M127,     MM, 6, A, 256,            lazy, uint32_t, 159, 183)          \
  X(185, M127,     MM, 6, A, 256,            lazy, uint32_t, 159, 185)          \
  X(188, M127,     MM, 6, A, 256,            full, uint32_t, 159, 188)

// --- reading a row -------------------------------------------------------------

#define ZORV_FK_CAT_(a, b) a##b
#define ZORV_FK_CAT(a, b) ZORV_FK_CAT_(a, b)
#define ZORV_FK_TEXT_(x) #x
#define ZORV_FK_TEXT(x) ZORV_FK_TEXT_(x)

// The kernel's name, e.g. tarnek_barrett152_F64_95gs, and as a string.
#define ZORV_FK_NAME(W, FAMILY) ZORV_FK_CAT(ZORV_FK_CAT(ZORV_FK_CAT(tarnek_barrett, W), ZORV_FK_CAT(_, FAMILY)), gs)
#define ZORV_FK_NAME_TEXT(W, FAMILY) ZORV_FK_TEXT(ZORV_FK_NAME(W, FAMILY))

#define ZORV_FK_IS_FERMAT_GF 1
#define ZORV_FK_IS_FERMAT_MM 0
#define ZORV_FK_FULL_lazy false
#define ZORV_FK_FULL_full true
#define ZORV_FK_HAS_OFFSET_none 0
#define ZORV_FK_HAS_OFFSET_uint32_t 1
#define ZORV_FK_HAS_OFFSET_int32_t 1
#define ZORV_FK_P_M31 31
#define ZORV_FK_P_M61 61
#define ZORV_FK_P_M89 89
#define ZORV_FK_P_M107 107
#define ZORV_FK_P_M127 127

// The parameter types in declaration order: [exponent,] chunk_first_k,
// candidate_bits, block_bits, result_buffer [, bit_min_offset].
#define ZORV_FK_TYPES_GF uint32_t, int96, const uint32_t*, uint32_t, uint32_t*
#define ZORV_FK_TYPES_MM int96, const uint32_t*, uint32_t, uint32_t*
#define ZORV_FK_OFFSET_TYPE_none
#define ZORV_FK_OFFSET_TYPE_uint32_t , uint32_t
#define ZORV_FK_OFFSET_TYPE_int32_t , int32_t
#define ZORV_FK_PARAM_TYPES(KIND, OFFSET) ZORV_FK_TYPES_##KIND ZORV_FK_OFFSET_TYPE_##OFFSET

// The kernel description (kernel_specs.h) of a row, for base B (ignored by
// the double Mersenne kernels).
#define ZORV_FK_SPEC_GF(B, W, FAMILY, L, FL, START, RED) \
  ::zorv::factor::gf_spec<B, W, L, ::zorv::factor::flavour::FL, ::zorv::factor::START<B>, ZORV_FK_FULL_##RED>
#define ZORV_FK_SPEC_MM(B, W, FAMILY, L, FL, START, RED) \
  ::zorv::factor::mm_kernel_spec<W, L, ::zorv::factor::flavour::FL, ZORV_FK_P_##FAMILY, START, ZORV_FK_FULL_##RED>
#define ZORV_FK_SPEC(B, W, FAMILY, KIND, L, FL, START, RED) ZORV_FK_SPEC_##KIND(B, W, FAMILY, L, FL, START, RED)

namespace zorv::factor {

// START_LEVEL of the generalized Fermat kernels by base (3 / 5 / 6 / 10 / 12):
// three patterns.
constexpr int start_level_of(uint32_t base, int b3, int b5, int b6, int b10, int b12) {
  return base == 3 ? b3 : base == 5 ? b5 : base == 6 ? b6 : base == 10 ? b10 : b12;
}
template <uint32_t B> constexpr int LEVEL_89_F0_31 = start_level_of(B, 5, 5, 4, 4, 4);
template <uint32_t B> constexpr int LEVEL_LOW = start_level_of(B, 5, 5, 5, 4, 4);
template <uint32_t B> constexpr int LEVEL_HIGH = start_level_of(B, 6, 6, 5, 5, 5);

// 2^(2^p) mod q from 2^E, E = 2^7 or 2^8: p - 7 or p - 8 squarings.
template <int W, int L, flavour F, int P, int START_EXPONENT, bool FULL>
using mm_kernel_spec = mm_spec<W, L, F, P, START_EXPONENT, P - (START_EXPONENT == 128 ? 7 : 8), FULL>;

// What the rows must agree on: a kernel takes bit_min_offset exactly when its
// flavour is A (whose shift is bit_min), and then bit_min - SUBTRAHEND is the
// bit position past the top 32-bit limb below bit_min, 32L - 33.
#define ZORV_FK_CHECK(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST)                        \
  static_assert(ZORV_FK_HAS_OFFSET_##OFFSET == (flavour::FL == flavour::A), ZORV_FK_NAME_TEXT(W, FAMILY));    \
  static_assert(ZORV_FK_HAS_OFFSET_##OFFSET ? SUBTRAHEND == 32 * L - 33 : SUBTRAHEND == 0,                    \
                ZORV_FK_NAME_TEXT(W, FAMILY));                                                                 \
  static_assert(HIGHEST <= W && W <= 32 * L, ZORV_FK_NAME_TEXT(W, FAMILY));
ZORV_FACTOR_KERNELS(ZORV_FK_CHECK)
#undef ZORV_FK_CHECK

#define ZORV_FK_COUNT_ONE(...) +1
constexpr int FACTOR_KERNEL_COUNT = 0 ZORV_FACTOR_KERNELS(ZORV_FK_COUNT_ONE);
#undef ZORV_FK_COUNT_ONE

}  // namespace zorv::factor
