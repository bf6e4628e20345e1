// The residues of eight candidates at once, one in each 64-bit lane of an
// AVX-512 register, by Montgomery arithmetic in 52-bit limbs with the IFMA
// multiply-accumulates (vpmadd52luq, vpmadd52huq): the CPU device's two- and
// three-limb kernels take it for their groups of eight candidates where the
// processor and the operating system support it (ifma_ops_enabled), and
// their own Barrett steps otherwise. It needs no reciprocal of q, and only
// the final, fully reduced residue leaves it, so it may compute differently
// from the Barrett steps.
//
// The functions carry their own target attribute, so the rest of the
// program stays built for the base instruction set and runs on processors
// without AVX-512; limbs.h includes this file only on x86-64 with 64-bit
// limbs.
//
// With R = 2^(52n) and q < R/16, every value x kept between squarings is
// below 2q, and a Montgomery product x*y/R mod q of x, y < 3q is again
// below 9q^2/R + q < 2q. Powers of two mod q (R^2 mod q, and 2^E*R mod q
// for a start value 2^E) come from 2^e mod q for an e near q's length,
// found in double precision, by Montgomery squarings and doublings. A start
// value a = a_hi*R + a_lo (a_hi below 2^52) enters as a*R mod q =
// mont(a_lo, R^2) + mont(a_hi, R^3): below 3q without a_hi, and with it
// below 4q + 2^53*q/R, less 2q where that does not go below zero, so below
// 3q again. At the end mont(x, 1) is at most q, and one subtraction makes
// it the residue.
#pragma once

#include <cpuid.h>
#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace zorv::factor {

// Whether this processor has AVX-512F and IFMA and the operating system
// saves the opmask and all 512-bit registers on a switch.
inline bool cpu_has_avx512_ifma() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & bit_OSXSAVE) == 0) return false;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  if ((ebx & bit_AVX512F) == 0 || (ebx & bit_AVX512IFMA) == 0) return false;
  unsigned xcr0_lo, xcr0_hi;
  asm volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  constexpr unsigned saved = 0xe6;  // SSE, AVX, opmask, the upper halves of zmm0-15, zmm16-31
  return (xcr0_lo & saved) == saved;
}

// The kernels' choice of this step; a test sets it to false to run the other.
inline bool ifma_ops_enabled = cpu_has_avx512_ifma();

namespace ifma {

#define ZORV_IFMA_TARGET __attribute__((target("avx512f,avx512ifma")))
#define ZORV_IFMA_INLINE ZORV_IFMA_TARGET __attribute__((always_inline)) inline

constexpr int LANES = 8;
constexpr uint64_t MASK52 = (uint64_t{1} << 52) - 1;

// Each lane shifted right by 52 (or 63), in the compiler's vector arithmetic
// (the intrinsic leaves GCC 12 warning of its own undefined operand).
using lanes_u64 = unsigned long long __attribute__((vector_size(64)));
ZORV_IFMA_INLINE __m512i shr52(__m512i x) { return reinterpret_cast<__m512i>(reinterpret_cast<lanes_u64>(x) >> 52); }
ZORV_IFMA_INLINE __m512i shr63(__m512i x) { return reinterpret_cast<__m512i>(reinterpret_cast<lanes_u64>(x) >> 63); }

// t[0 .. 2n) (columns of 52 bits apart, each below 2^62) times R^-1 modulo
// q: x = (t + m*q) / R with m < R, in limbs of 52 bits.
template <int n>
ZORV_IFMA_INLINE void mont_reduce(__m512i (&t)[2 * n], const __m512i (&q)[n], __m512i q_inv, __m512i (&x)[n]) {
  const __m512i zero = _mm512_set1_epi64(0);
#pragma GCC unroll 8
  for (int i = 0; i < n; ++i) {
    const __m512i m = _mm512_madd52lo_epu64(zero, t[i], q_inv);  // t[i] + m*q[0] = 0 mod 2^52
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
      t[i + j] = _mm512_madd52lo_epu64(t[i + j], m, q[j]);
      t[i + j + 1] = _mm512_madd52hi_epu64(t[i + j + 1], m, q[j]);
    }
    t[i + 1] = _mm512_add_epi64(t[i + 1], shr52(t[i]));
  }
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(MASK52));
#pragma GCC unroll 8
  for (int j = n; j < 2 * n; ++j) {
    if (j + 1 < 2 * n) t[j + 1] = _mm512_add_epi64(t[j + 1], shr52(t[j]));
    x[j - n] = _mm512_and_si512(t[j], mask);  // the result is below R: nothing carries out of the top
  }
}

// x*y/R mod q.
template <int n>
ZORV_IFMA_INLINE void mont_mul(const __m512i (&x)[n], const __m512i (&y)[n], const __m512i (&q)[n], __m512i q_inv,
                               __m512i (&r)[n]) {
  __m512i t[2 * n];
#pragma GCC unroll 16
  for (int k = 0; k < 2 * n; ++k) t[k] = _mm512_set1_epi64(0);
#pragma GCC unroll 8
  for (int i = 0; i < n; ++i)
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
      t[i + j] = _mm512_madd52lo_epu64(t[i + j], x[i], y[j]);
      t[i + j + 1] = _mm512_madd52hi_epu64(t[i + j + 1], x[i], y[j]);
    }
  mont_reduce<n>(t, q, q_inv, r);
}

// x^2/R mod q: the cross products once, the columns doubled, then the squares.
template <int n>
ZORV_IFMA_INLINE void mont_square(const __m512i (&x)[n], const __m512i (&q)[n], __m512i q_inv, __m512i (&r)[n]) {
  __m512i t[2 * n];
#pragma GCC unroll 16
  for (int k = 0; k < 2 * n; ++k) t[k] = _mm512_set1_epi64(0);
#pragma GCC unroll 8
  for (int i = 0; i < n; ++i)
#pragma GCC unroll 8
    for (int j = i + 1; j < n; ++j) {
      t[i + j] = _mm512_madd52lo_epu64(t[i + j], x[i], x[j]);
      t[i + j + 1] = _mm512_madd52hi_epu64(t[i + j + 1], x[i], x[j]);
    }
#pragma GCC unroll 16
  for (int k = 1; k < 2 * n; ++k) t[k] = _mm512_add_epi64(t[k], t[k]);
#pragma GCC unroll 8
  for (int i = 0; i < n; ++i) {
    t[2 * i] = _mm512_madd52lo_epu64(t[2 * i], x[i], x[i]);
    t[2 * i + 1] = _mm512_madd52hi_epu64(t[2 * i + 1], x[i], x[i]);
  }
  mont_reduce<n>(t, q, q_inv, r);
}

// Bits [shift, shift + 64) of the three-word number x.
inline uint64_t bits64(const uint64_t (&x)[3], int shift) {
  const int w = shift / 64, b = shift % 64;
  uint64_t v = x[w] >> b;
  if (b > 0 && w + 1 < 3) v |= x[w + 1] << (64 - b);
  return v;
}

// Limb j (52 bits) of the three-word number x.
inline uint64_t limb52(const uint64_t (&x)[3], int j) { return 52 * j < 192 ? bits64(x, 52 * j) & MASK52 : 0; }

// x - q for the three-word numbers x and q, where that does not go below
// zero; x where it does.
inline void subtract_where_not_below(uint64_t (&x)[3], const uint64_t (&q)[3]) {
  unsigned char borrow = 0;
  uint64_t d[3];
  for (int i = 0; i < 3; ++i) {
    const unsigned __int128 diff = static_cast<unsigned __int128>(x[i]) - q[i] - borrow;
    d[i] = static_cast<uint64_t>(diff);
    borrow = static_cast<unsigned char>((diff >> 64) != 0);
  }
  if (!borrow)
    for (int i = 0; i < 3; ++i) x[i] = d[i];
}

// The eight lanes' three-word numbers x as n vectors of 52-bit limbs.
template <int n>
ZORV_IFMA_INLINE void load_lanes(const uint64_t (*x)[3], __m512i (&v)[n]) {
  alignas(64) uint64_t limbs[n][LANES];
  for (int m = 0; m < LANES; ++m)
    for (int j = 0; j < n; ++j) limbs[j][m] = limb52(x[m], j);
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) v[j] = _mm512_load_si512(limbs[j]);
}

// x - y for x, y below R, in limbs of 52 bits, where that does not go below
// zero; x where it does.
template <int n>
ZORV_IFMA_INLINE void sub_where_not_below(__m512i (&x)[n], const __m512i (&y)[n]) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(MASK52));
  __m512i d[n];
  __m512i borrow = _mm512_set1_epi64(0);
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) {
    const __m512i t = _mm512_sub_epi64(_mm512_sub_epi64(x[j], y[j]), borrow);
    borrow = shr63(t);
    d[j] = _mm512_and_si512(t, mask);
  }
  const __mmask8 keep = _mm512_cmpeq_epi64_mask(borrow, _mm512_set1_epi64(0));
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) x[j] = _mm512_mask_blend_epi64(keep, x[j], d[j]);
}

// x + y in limbs of 52 bits, for a sum below R.
template <int n>
ZORV_IFMA_INLINE void add_lanes(const __m512i (&x)[n], const __m512i (&y)[n], __m512i (&sum)[n]) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(MASK52));
  __m512i carry = _mm512_set1_epi64(0);
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) {
    const __m512i t = _mm512_add_epi64(_mm512_add_epi64(x[j], y[j]), carry);
    carry = shr52(t);
    sum[j] = _mm512_and_si512(t, mask);
  }
}

// The lanes' moduli: q in limbs of 52 bits, 2q, and -1/q mod 2^52.
template <int n>
struct lane_moduli {
  __m512i q[n], q2[n];
  __m512i q_inv;
};

template <int n>
ZORV_IFMA_INLINE void load_moduli(const uint64_t (*q)[3], lane_moduli<n>& md) {
  alignas(64) uint64_t inv[LANES];
  for (int m = 0; m < LANES; ++m) {
    uint64_t v = q[m][0];  // q*v = 1 mod 2^3, and each step doubles the bits
    for (int i = 0; i < 5; ++i) v *= 2 - q[m][0] * v;
    inv[m] = (0 - v) & MASK52;
  }
  md.q_inv = _mm512_load_si512(inv);
  load_lanes<n>(q, md.q);
  add_lanes<n>(md.q, md.q, md.q2);
}

// x = a*R mod q, below 3q, from y = R^2 mod q below 2q (y is left as
// R^3 mod q where a has bits at or above R).
template <int n>
ZORV_IFMA_INLINE void montgomery_form(const uint64_t (*a)[3], const lane_moduli<n>& md, __m512i (&y)[n],
                                      __m512i (&x)[n]) {
  alignas(64) uint64_t a_hi[LANES];
  bool any_hi = false;
  for (int m = 0; m < LANES; ++m) {
    a_hi[m] = limb52(a[m], n);
    any_hi = any_hi || a_hi[m] != 0;
  }
  load_lanes<n>(a, x);
  mont_mul<n>(x, y, md.q, md.q_inv, x);  // a_lo*R mod q
  if (any_hi) {
    __m512i h[n], z[n];
    h[0] = _mm512_load_si512(a_hi);
#pragma GCC unroll 8
    for (int j = 1; j < n; ++j) h[j] = _mm512_set1_epi64(0);
    mont_square<n>(y, md.q, md.q_inv, y);  // R^3 mod q
    mont_mul<n>(h, y, md.q, md.q_inv, z);  // a_hi*R^2 mod q
    add_lanes<n>(x, z, x);                 // below 4q + 2^53*q/R < R
    sub_where_not_below<n>(x, md.q2);
  }
}

// `count` squarings of x (below 3q, in Montgomery form) and the residue
// r[m] it stands for, fully reduced.
template <int n>
ZORV_IFMA_INLINE void squarings_to_residue(__m512i (&x)[n], const lane_moduli<n>& md, int count,
                                           const uint64_t (*q)[3], uint64_t (*r)[3]) {
  for (int i = 0; i < count; ++i) mont_square<n>(x, md.q, md.q_inv, x);

  __m512i t[2 * n];
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) {
    t[j] = x[j];
    t[n + j] = _mm512_set1_epi64(0);
  }
  mont_reduce<n>(t, md.q, md.q_inv, x);  // the residue, or q
  alignas(64) uint64_t limbs[n][LANES];
#pragma GCC unroll 8
  for (int j = 0; j < n; ++j) _mm512_store_si512(limbs[j], x[j]);
  for (int m = 0; m < LANES; ++m) {
    uint64_t w[3] = {0, 0, 0};
    for (int j = 0; j < n; ++j) {
      const int k = 52 * j / 64, b = 52 * j % 64;
      w[k] |= limbs[j][m] << b;
      if (b > 12 && k + 1 < 3) w[k + 1] |= limbs[j][m] >> (64 - b);
    }
    subtract_where_not_below(w, q[m]);
    for (int i = 0; i < 3; ++i) r[m][i] = w[i];
  }
}

// r = v - d*q with d = floor(vd/qd) for v's value vd and q's qd in double
// precision (v given modulo 2^192), fully reduced, where v/q < 2^46 and
// q < 2^190: the conversions and the division each err by less than 2^-52
// of the quotient, so d is within one of floor(v/q), v - d*q lies in
// (-q, 2q), which its sign bit tells apart, and one correction reduces it.
inline void remainder_by_estimate(const uint64_t (&v)[3], double vd, const uint64_t (&q)[3], double qd,
                                  uint64_t (&r)[3]) {
  const uint64_t d = static_cast<uint64_t>(vd / qd);
  unsigned __int128 carry = 0;
  unsigned char borrow = 0;
  for (int i = 0; i < 3; ++i) {
    carry += static_cast<unsigned __int128>(d) * q[i];
    const unsigned __int128 diff = static_cast<unsigned __int128>(v[i]) - static_cast<uint64_t>(carry) - borrow;
    carry >>= 64;
    r[i] = static_cast<uint64_t>(diff);
    borrow = static_cast<unsigned char>((diff >> 64) != 0);
  }
  if (r[2] >> 63) {  // d was one too many
    unsigned char c = 0;
    for (int i = 0; i < 3; ++i) {
      const unsigned __int128 x = static_cast<unsigned __int128>(r[i]) + q[i] + c;
      r[i] = static_cast<uint64_t>(x);
      c = static_cast<unsigned char>((x >> 64) != 0);
    }
  } else {
    subtract_where_not_below(r, q);  // d was one too few, or right
  }
}

// 2^e in double precision, for -1022 <= e <= 1023.
inline double pow2d(int e) { return std::bit_cast<double>(static_cast<uint64_t>(1023 + e) << 52); }

// The value of the three-word number x in double precision, from its top
// 64 bits.
inline double to_double(const uint64_t (&x)[3]) {
  const int top = x[2] ? 128 + 64 - __builtin_clzll(x[2]) : x[1] ? 64 + 64 - __builtin_clzll(x[1]) : 64;
  const int shift = top - 64;
  return static_cast<double>(bits64(x, shift)) * pow2d(shift);
}

// r = 2^e mod q, fully reduced, for odd q of `bits` bits below 2^190: 2^e
// for an e at most 45 bits above q at once, and each further 45 bits (fewer
// where r*2^45 would pass 2^191) as a remainder of r times a power of two.
inline void pow2_mod(const uint64_t (&q)[3], int bits, int e, uint64_t (&r)[3]) {
  const double qd = to_double(q);
  const int first = e < bits + 45 ? e : bits + 45;
  const uint64_t v[3] = {first / 64 == 0 ? uint64_t{1} << (first % 64) : 0,
                         first / 64 == 1 ? uint64_t{1} << (first % 64) : 0,
                         first / 64 == 2 ? uint64_t{1} << (first % 64) : 0};  // 2^first modulo 2^192
  remainder_by_estimate(v, pow2d(first), q, qd, r);
  for (int left = e - first; left > 0;) {
    int step = left < 45 ? left : 45;
    step = step < 191 - bits ? step : 191 - bits;
    const uint64_t w[3] = {r[0] << step, (r[1] << step) | (r[0] >> (64 - step)),
                           (r[2] << step) | (r[1] >> (64 - step))};  // r*2^step, below 2^191
    remainder_by_estimate(w, to_double(w), q, qd, r);
    left -= step;
  }
}

// x = 2^t mod q, below 2q, in every lane: 2^e mod q for an e within 45 bits
// of the lanes' shortest q (or just above R, for short q), then Montgomery
// squarings (each takes 2^e to 2^(2e - 52n)) and doublings (2^e to 2^(e+1),
// less 2q where that does not go below zero), found backwards from t.
template <int n>
ZORV_IFMA_INLINE void power_of_two(const uint64_t (*q)[3], const int (&bits)[LANES], int t,
                                   const lane_moduli<n>& md, __m512i (&x)[n]) {
  constexpr int W = 52 * n;
  int shortest = bits[0];
  for (int m = 1; m < LANES; ++m) shortest = bits[m] < shortest ? bits[m] : shortest;
  const int e_top = shortest + 45;  // 2^e/q < 2^(e - shortest + 1) <= 2^46
  bool square[64];  // t is below 512: some 20 steps
  int steps = 0;
  int e = t;
  while (e > e_top && e > W + 1) {  // a squaring needs e above R
    square[steps] = (e + W) % 2 == 0;
    e = square[steps] ? (e + W) / 2 : e - 1;
    ++steps;
  }
  uint64_t start[LANES][3];
  for (int m = 0; m < LANES; ++m) pow2_mod(q[m], bits[m], e, start[m]);
  load_lanes<n>(start, x);
  while (steps > 0) {
    if (square[--steps]) {
      mont_square<n>(x, md.q, md.q_inv, x);
    } else {
      add_lanes<n>(x, x, x);
      sub_where_not_below<n>(x, md.q2);
    }
  }
}

// For each lane m: r[m] = a[m]^(2^count) mod q[m], fully reduced, or with a
// null, (2^E)^(2^count) mod q[m], for odd q[m] < 2^(52n-4) and below 2^190
// of bit length bits[m], and a[m] < 2^(52n+52).
template <int n>
ZORV_IFMA_TARGET __attribute__((noinline)) void power_residues(const uint64_t (*q)[3], const int (&bits)[LANES],
                                                               const uint64_t (*a)[3], int E, int count,
                                                               uint64_t (*r)[3]) {
  static_assert(n >= 2 && n <= 4, "q of up to 204 bits in three 64-bit words");
  lane_moduli<n> md;
  load_moduli<n>(q, md);
  __m512i x[n];
  if (a != nullptr) {
    __m512i y[n];
    power_of_two<n>(q, bits, 2 * 52 * n, md, y);  // R^2 mod q
    montgomery_form<n>(a, md, y, x);
  } else {
    power_of_two<n>(q, bits, E + 52 * n, md, x);  // 2^E * R mod q
  }
  squarings_to_residue<n>(x, md, count, q, r);
}

#undef ZORV_IFMA_INLINE
#undef ZORV_IFMA_TARGET

}  // namespace ifma
}  // namespace zorv::factor
