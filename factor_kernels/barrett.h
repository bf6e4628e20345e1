// Barrett arithmetic modulo one candidate q: the single-precision reciprocal
// f, the reciprocal u = floor(2^N / q) by long division, the squaring step of
// each flavour and the final reduction. Templates over the limb count L (in
// 32-bit limbs) and the flavour; see kernel_specs.h for N, S and X.
//
// Bounds every path keeps (q < 2^(32L), S the shift, N = S + X):
//   - u = floor(2^N/q) exactly, so tmp*u/2^X never exceeds a^2/q and the
//     step's quotient qq is never above floor(a^2/q): a' = a^2 - qq*q >= 0.
//   - qq falls short of a^2/q by less than 1 + 2^S/q + a^2/2^N + 2^-20 (one
//     floor, the two truncations, the partial products left out).
//   - Flavour A takes S = the bit length of q minus 1 (which is bit_min for
//     every candidate of a run except the first one of a double Mersenne
//     level, just below 2^bit_min), so 2^S/q < 1 and a' < 2.5q while
//     a^2 < 2^(N-1), which holds for S <= 32L - 6; width 188 (S up to 187)
//     therefore reduces fully in every step.
//   - Flavour B (q > 2^S): a' < q + 2^(32L-15); for q within 2^(32L-12) of
//     2^(32L) that can pass 32L bits, so such candidates keep one more limb
//     in the step and reduce fully.
//   - Flavour C (q > 2^S): a' < 2.1q.
// Candidates below a B or C kernel's bound take flavour A with the same limbs.
#pragma once

#include <cstdint>

#include "device/kernel_lang.h"
#include "factor_kernels/kernel_specs.h"
#include "factor_kernels/limbs.h"

// The eight-candidate step of AVX-512 IFMA: x86-64 with 64-bit limbs only
// (not the reference build of the portable limb operations, nor Windows,
// whose compilers do not keep the stack aligned for 512-bit spills).
#if ZORV_FACTOR_LIMB_BITS == 64 && defined(__x86_64__) && !defined(ZORV_PORTABLE_LIMBS) && !defined(_WIN32)
#define ZORV_IFMA_STEP 1
#include "factor_kernels/limb_ops_ifma.h"
#else
#define ZORV_IFMA_STEP 0
#endif

namespace zorv::factor {
inline namespace ZORV_LIMB_NAMESPACE {

constexpr int ceil_log2(int x) {
  int r = 0;
  while ((1 << r) < x) ++r;
  return r;
}

// The sizes of one flavour's numbers, in the limbs of this build.
template <int L, flavour F>
struct barrett_dims {
  static constexpr int NL = limbs_for(32 * L);  // q, a, r
  static constexpr int X = F == flavour::B ? 32 * L + 32 : 32 * L;
  static constexpr int NT = limbs_for(F == flavour::B ? 32 * L + 16 : 32 * L);  // tmp
  static constexpr int NU = limbs_for(F == flavour::B ? 32 * L + 32 : 32 * L);  // u
  static constexpr int S_FIXED = F == flavour::B ? 32 * L - 16 : 32 * (L - 1);  // B and C
  static constexpr int N_FIXED = F == flavour::B ? 64 * L + 16 : 64 * L - 32;
  // tmp*u keeps the partial products from limb K up and the high halves at
  // limb K-1; what it leaves out is below 2^(X-20).
  static constexpr int K_RAW = (X - 20 - ceil_log2(NT * NU)) / LIMB_BITS;
  static_assert(K_RAW >= 1, "the left-out partial products stay below 2^(X-20)");
  static constexpr int K = K_RAW > X / LIMB_BITS ? X / LIMB_BITS : K_RAW;
  static constexpr int NR = limbs_for(32 * L + 23);  // long-division remainder, below 2^(32L+22)
};

// f: a single-precision value just below 2^sq / q, where bits [sq, sq+64) of
// q are its leading bits. Every quotient estimate v/q made with it uses four
// roundings (q's and v's conversions, the division, the product), which the
// factor 0x3f7ffffb = 1 - 5*2^-24 outweighs: an estimate is never above v/q,
// and below it by less than 10*2^-24 * v/q + 1.
struct reciprocal {
  float f;
  int sq;
  int sv;  // the shift that reads a value below 4q as at most 58 bits
};

__device__ __forceinline__ float pow2f(int e) { return __int_as_float((127 + e) << 23); }

template <int N>
__device__ __forceinline__ reciprocal make_reciprocal(const mp<N>& q, int q_bits) {
  reciprocal rc;
  rc.sq = q_bits > 64 ? q_bits - 64 : 0;
  rc.sv = q_bits > 56 ? q_bits - 56 : 0;
  const float qf = __ull2float_rn(mp_bits64(q, rc.sq));
  rc.f = __fdiv_rn(__uint_as_float(0x3f7ffffbu), qf);
  return rc;
}

// trunc(float(v >> sv) * f * 2^(sv - sq)): at most floor(v/q).
template <int N>
__device__ __forceinline__ uint32_t quotient_estimate(const mp<N>& v, int sv, const reciprocal& rc) {
  const float vf = __ull2float_rn(mp_bits64(v, sv));
  return __float2uint_rz(__fmul_rn(__fmul_rn(vf, rc.f), pow2f(sv - rc.sq)));
}

// u = floor(2^n / q) by long division, n >= q_bits + 20. The digits are the
// quotient estimates of the remainder, each at most about 21 bits, 20 bit
// positions apart and the last 15 or fewer above bit 0; every digit times q is
// subtracted exactly, so the remainder stays non-negative, and the end
// correction makes u exact.
template <int NU, int NR, int NL>
__device__ __forceinline__ mp<NU> barrett_reciprocal(const mp<NL>& q, int q_bits, int n, const reciprocal& rc) {
  mp<NR> rem = mp_power_of_two<NR>(q_bits + 20);  // 2^n / 2^p for the first digit position p
  mp<NU> u = mp_zero<NU>();
  int p = n - q_bits - 20;
  const int sr = q_bits + 22 > 64 ? q_bits + 22 - 64 : 0;
  for (;;) {
    const uint32_t d = quotient_estimate(rem, sr, rc);
    rem = mp_sub(rem, mp_mul_limb(q, d));
    u = mp_add_limb(u, d);
    if (p <= 0) break;
    const int g = p <= 15 ? p : (p <= 35 ? p - 15 : 20);
    p -= g;
    rem = mp_shl_bits(rem, static_cast<unsigned>(g));
    u = mp_shl_bits(u, static_cast<unsigned>(g));
  }
  while (mp_geq(rem, q)) {
    rem = mp_sub(rem, q);
    u = mp_add_limb(u, 1);
  }
  return u;
}

// One reduction: a^2 - qq*q modulo 2^(LIMB_BITS*NO), where a^2 = P and
// S = LIMB_BITS*SL + s.
template <int L, flavour F, int SL, int NO, int NP, int NU>
__device__ __forceinline__ mp<NO> barrett_step(const mp<NP>& P, const mp<barrett_dims<L, F>::NL>& q,
                                               const mp<NU>& u, unsigned s) {
  using D = barrett_dims<L, F>;
  const mp<D::NT> tmp = mp_shr_limbs_bits<D::NT, SL>(P, s);
  const mp<NO> qq = mp_mul_high<NO, D::X, D::K>(tmp, u);
  return mp_sub(mp_resize<NO>(P), mp_mul_low<NO>(qq, q));
}

// a mod q for a < 4q.
template <int N>
__device__ __forceinline__ mp<N> reduce_below_q(const mp<N>& a, const mp<N>& q, const reciprocal& rc) {
  const uint32_t qq = quotient_estimate(a, rc.sv, rc);
  mp<N> r = mp_sub(a, mp_mul_limb(q, qq));
  if (mp_geq(r, q)) r = mp_sub(r, q);
  return r;
}

// One squaring of a modulo q, lazily reduced (fully with FULL, or with the
// extra limb with EXACT_TOP).
template <int L, flavour F, int SL, bool FULL, bool EXACT_TOP, int NU>
__device__ __forceinline__ mp<barrett_dims<L, F>::NL> square_step(const mp<barrett_dims<L, F>::NL>& a,
                                                                  const mp<barrett_dims<L, F>::NL>& q,
                                                                  const mp<NU>& u, unsigned s,
                                                                  const reciprocal& rc) {
  constexpr int NL = barrett_dims<L, F>::NL;
  const mp<2 * NL> P = mp_square(a);
  mp<NL> r;
  if constexpr (EXACT_TOP) {
    mp<NL + 1> t = barrett_step<L, F, SL, NL + 1>(P, q, u, s);
    if (mp_geq(t, q)) t = mp_sub(t, q);
    r = mp_resize<NL>(t);
  } else {
    r = barrett_step<L, F, SL, NL>(P, q, u, s);
  }
  if constexpr (FULL) r = reduce_below_q(r, q, rc);
  return r;
}

#if ZORV_FACTOR_LIMB_BITS == 64
// Whether a path's squaring step can be the three-limb one of wide_square3
// and wide_reduce3: q, tmp and u of three limbs, the estimate leaving out the
// partial products below limb 1 and the low halves at limb 1, and no extra
// limb in the step.
template <int L, flavour F, int NU, bool EXACT_TOP>
constexpr bool wide_shape = barrett_dims<L, F>::NL == 3 && barrett_dims<L, F>::NT == 3 && NU == 3 &&
                            barrett_dims<L, F>::K == 2 && !EXACT_TOP &&
                            (barrett_dims<L, F>::X == 160 || barrett_dims<L, F>::X == 192);

// `count` squarings of a[m] modulo q[m] by the mulx step of NL limbs (the
// three-limb one of wide_square3 and wide_reduce3, or the two-limb one of
// two_limb_square and two_limb_reduce), with tmp of NT limbs = bits
// [64*TL + ts, 64*TL + ts + 64*NT) of a^2 and X = 64*NT. A path of
// X = 64*NT - 32 comes here with tmp 32 bits lower (N stays S + X):
// tmp*u/2^(64*NT) is then never above a^2/q either, and short of it by no
// more than the path's own estimate, so the bounds of the path hold; the
// estimate tells the multiple of q to take away, and the residue at the end
// is the same.
template <int TL, bool FULL, int NL, int NT, int M>
__device__ __forceinline__ void mulx_square_mod(mp<NL> (&a)[M], const mp<NL> (&q)[M], const mp<NT> (&u)[M],
                                                unsigned ts, int count, const reciprocal (&rc)[M]) {
  // one candidate's step after the other's: the processor overlaps them
  for (int i = 0; i < count; ++i) {
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) {
      mp<2 * NL> P;
      if constexpr (NL == 3)
        wide_square3(a[m].w, P.w);
      else
        two_limb_square(a[m].w, P.w);
      const mp<NT> tmp = mp_shr_limbs_bits<NT, TL>(P, ts);
      a[m] = mp_resize<NL>(P);
      if constexpr (NL == 3)
        wide_reduce3(tmp.w, u[m].w, q[m].w, a[m].w);
      else
        two_limb_reduce(tmp.w, u[m].w, q[m].w, a[m].w);
      if constexpr (FULL) a[m] = reduce_below_q(a[m], q[m], rc[m]);
    }
  }
}

// The same for a path's shift S = 64*SL + s and its X.
template <int L, flavour F, int SL, bool FULL, int M>
__device__ __forceinline__ void wide_square_mod_path(mp<3> (&a)[M], const mp<3> (&q)[M], const mp<3> (&u)[M],
                                                     unsigned s, int count, const reciprocal (&rc)[M]) {
  if constexpr (barrett_dims<L, F>::X == 192) {
    mulx_square_mod<SL, FULL>(a, q, u, s, count, rc);
  } else {
    static_assert(SL >= 1, "tmp 32 bits lower stays within a^2");
    if (s >= 32)
      mulx_square_mod<SL, FULL>(a, q, u, s - 32, count, rc);
    else
      mulx_square_mod<SL - 1, FULL>(a, q, u, s + 32, count, rc);
  }
}

// Whether a path's squaring step can be the two-limb one of two_limb_square
// and two_limb_reduce: q of two limbs, no extra limb in the step, and tmp
// and u either of two limbs with the estimate leaving out the low half of
// the partial product at limb 0, or of three limbs (X = 160) leaving out
// those below limb 1 and the low halves at limb 1.
template <int L, flavour F, int NU, bool EXACT_TOP>
constexpr bool two_limb_shape =
    barrett_dims<L, F>::NL == 2 && !EXACT_TOP &&
    ((barrett_dims<L, F>::NT == 2 && NU == 2 && barrett_dims<L, F>::K == 1 &&
      (barrett_dims<L, F>::X == 96 || barrett_dims<L, F>::X == 128)) ||
     (barrett_dims<L, F>::NT == 3 && NU == 3 && barrett_dims<L, F>::K == 2 && barrett_dims<L, F>::X == 160));

// The same for a path's shift S = 64*SL + s and its X; false (with a left
// as it was) for a path whose tmp would go 32 bits lower below bit 0.
template <int L, flavour F, int SL, bool FULL, int NT, int M>
__device__ __forceinline__ bool two_limb_square_mod_path(mp<2> (&a)[M], const mp<2> (&q)[M], const mp<NT> (&u)[M],
                                                         unsigned s, int count, const reciprocal (&rc)[M]) {
  if constexpr (barrett_dims<L, F>::X == 64 * NT) {
    mulx_square_mod<SL, FULL>(a, q, u, s, count, rc);
    return true;
  } else {
    if (s >= 32) {
      mulx_square_mod<SL, FULL>(a, q, u, s - 32, count, rc);
      return true;
    }
    if constexpr (SL >= 1) {
      mulx_square_mod<SL - 1, FULL>(a, q, u, s + 32, count, rc);
      return true;
    }
    return false;
  }
}
#endif

// `count` squarings of a modulo q.
template <int L, flavour F, int SL, bool FULL, bool EXACT_TOP, int NU>
__device__ __forceinline__ mp<barrett_dims<L, F>::NL> square_mod(mp<barrett_dims<L, F>::NL> a,
                                                                 const mp<barrett_dims<L, F>::NL>& q,
                                                                 const mp<NU>& u, unsigned s, int count,
                                                                 const reciprocal& rc) {
#if ZORV_FACTOR_LIMB_BITS == 64
  if constexpr (wide_shape<L, F, NU, EXACT_TOP>) {
    if (wide_ops_enabled) {
      mp<3> as[1] = {a};
      const mp<3> qs[1] = {q};
      const mp<3> us[1] = {u};
      const reciprocal rcs[1] = {rc};
      wide_square_mod_path<L, F, SL, FULL>(as, qs, us, s, count, rcs);
      return as[0];
    }
  }
  if constexpr (two_limb_shape<L, F, NU, EXACT_TOP>) {
    if (two_limb_ops_enabled) {
      mp<2> as[1] = {a};
      const mp<2> qs[1] = {q};
      const mp<NU> us[1] = {u};
      const reciprocal rcs[1] = {rc};
      if (two_limb_square_mod_path<L, F, SL, FULL>(as, qs, us, s, count, rcs)) return as[0];
    }
  }
#endif
  for (int i = 0; i < count; ++i) a = square_step<L, F, SL, FULL, EXACT_TOP>(a, q, u, s, rc);
  return a;
}

// The same for M candidates side by side, each with its own q, u and f: the
// same steps, with the products of the CPU device interleaved (see
// mp_square_batch), or the three- or two-limb step for one candidate after
// the other.
template <int L, flavour F, int SL, bool FULL, bool EXACT_TOP, int NU, int M>
__device__ __forceinline__ void square_mod_batch(mp<barrett_dims<L, F>::NL> (&a)[M],
                                                 const mp<barrett_dims<L, F>::NL> (&q)[M], const mp<NU> (&u)[M],
                                                 unsigned s, int count, const reciprocal (&rc)[M]) {
#if ZORV_FACTOR_LIMB_BITS == 64
  using D = barrett_dims<L, F>;
  constexpr int NL = D::NL;
  constexpr int NO = EXACT_TOP ? NL + 1 : NL;
#if ZORV_IFMA_STEP
  // Eight candidates of two limbs, where the processor lacks the IFMA step
  // that takes them together (see ifma_residues): the two-limb step takes
  // them in the halves of four that it overlaps best.
  if constexpr (M == 8 && NL == 2) {
    ZORV_UNROLL
    for (int half = 0; half < 2; ++half) {
      mp<NL> ah[4], qh[4];
      mp<NU> uh[4];
      reciprocal rh[4];
      ZORV_UNROLL
      for (int m = 0; m < 4; ++m) {
        ah[m] = a[4 * half + m];
        qh[m] = q[4 * half + m];
        uh[m] = u[4 * half + m];
        rh[m] = rc[4 * half + m];
      }
      square_mod_batch<L, F, SL, FULL, EXACT_TOP>(ah, qh, uh, s, count, rh);
      ZORV_UNROLL
      for (int m = 0; m < 4; ++m) a[4 * half + m] = ah[m];
    }
    return;
  }
#endif
  if constexpr (wide_shape<L, F, NU, EXACT_TOP>) {
    if (wide_ops_enabled) return wide_square_mod_path<L, F, SL, FULL>(a, q, u, s, count, rc);
  }
  if constexpr (two_limb_shape<L, F, NU, EXACT_TOP>) {
    if (two_limb_ops_enabled && two_limb_square_mod_path<L, F, SL, FULL>(a, q, u, s, count, rc)) return;
  }
  for (int i = 0; i < count; ++i) {
    mp<2 * NL> P[M];
    mp_square_batch(a, P);
    mp<D::NT> tmp[M];
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) tmp[m] = mp_shr_limbs_bits<D::NT, SL>(P[m], s);
    mp<NO> qq[M];
    mp_mul_high_batch<NO, D::X, D::K>(tmp, u, qq);
    mp<NO> qqq[M];
    mp_mul_low_batch<NO>(qq, q, qqq);
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) {
      mp<NO> t = mp_sub(mp_resize<NO>(P[m]), qqq[m]);
      if constexpr (EXACT_TOP) {
        if (mp_geq(t, q[m])) t = mp_sub(t, q[m]);
      }
      a[m] = mp_resize<NL>(t);
      if constexpr (FULL) a[m] = reduce_below_q(a[m], q[m], rc[m]);
    }
  }
#else
  ZORV_UNROLL
  for (int m = 0; m < M; ++m) a[m] = square_mod<L, F, SL, FULL, EXACT_TOP>(a[m], q[m], u[m], s, count, rc[m]);
#endif
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
