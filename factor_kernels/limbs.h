// Fixed-width multi-word unsigned integers for the factor-test kernels.
//
// A number is an array of N limbs, least significant first. The limb is 32
// bits on the GPU (the products come from mul.lo/mul.hi); the CPU device uses
// 64-bit limbs with 128-bit products, which computes the same values with a
// quarter of the multiplications. Every function is written once over the
// limb type (a host without 128-bit integers, such as i386, uses the 32-bit
// limbs too); the limb count of each operand and result is a compile-time
// constant, so all loops unroll and the numbers stay in registers.
//
// ZORV_FACTOR_LIMB_BITS chooses the limb (32 or 64). The functions live in a
// namespace named after it, so a test can build the GPU's 32-bit arithmetic on
// the host beside the CPU device's 64-bit one.
//
// The few 64-bit limb operations that a processor does better with its own
// instructions (carry chains, the double-word multiply-accumulate, the
// two-limb shift, the three-limb square, the three-limb squaring step of
// the Barrett arithmetic) come in two files of the same
// signatures: limb_ops_portable.h in plain C++, the reference, and
// limb_ops_x86_64.h. x86-64 takes the second unless ZORV_PORTABLE_LIMBS is
// defined (the build option of the same name), which builds and tests the
// reference there.
#pragma once

#include <cstdint>

#ifndef ZORV_FACTOR_LIMB_BITS
#if defined(__CUDACC__) || !defined(__SIZEOF_INT128__)  // the GPU, and 32-bit hosts
#define ZORV_FACTOR_LIMB_BITS 32
#else
#define ZORV_FACTOR_LIMB_BITS 64
#endif
#endif

#if ZORV_FACTOR_LIMB_BITS == 64
#if defined(__CUDACC__)
#error "the GPU build uses 32-bit limbs"
#endif
#define ZORV_LIMB_NAMESPACE limbs64
#elif ZORV_FACTOR_LIMB_BITS == 32
#define ZORV_LIMB_NAMESPACE limbs32
#else
#error "ZORV_FACTOR_LIMB_BITS must be 32 or 64"
#endif

#if defined(__CUDACC__)
#define ZORV_UNROLL _Pragma("unroll")
#else
#define ZORV_UNROLL _Pragma("GCC unroll 32")
#endif

namespace zorv::factor {
inline namespace ZORV_LIMB_NAMESPACE {

#if ZORV_FACTOR_LIMB_BITS == 64
using limb = uint64_t;
using dlimb = unsigned __int128;
#else
using limb = uint32_t;
using dlimb = uint64_t;
#endif
constexpr int LIMB_BITS = ZORV_FACTOR_LIMB_BITS;

// Limbs that hold a number of `bits` bits.
constexpr int limbs_for(int bits) { return (bits + LIMB_BITS - 1) / LIMB_BITS; }

template <int N>
struct mp {
  static_assert(N >= 1, "a number has at least one limb");
  limb w[N];
};

__device__ __forceinline__ limb lo_of(dlimb x) { return static_cast<limb>(x); }
__device__ __forceinline__ limb hi_of(dlimb x) { return static_cast<limb>(x >> LIMB_BITS); }

#if ZORV_FACTOR_LIMB_BITS == 64
}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
#if defined(__x86_64__) && !defined(ZORV_PORTABLE_LIMBS)
#include "factor_kernels/limb_ops_x86_64.h"
#else
#include "factor_kernels/limb_ops_portable.h"
#endif
namespace zorv::factor {
inline namespace ZORV_LIMB_NAMESPACE {
#endif

template <int N>
__device__ __forceinline__ mp<N> mp_zero() {
  mp<N> r;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) r.w[i] = 0;
  return r;
}

// The low N limbs of x (zero-extended when x is shorter).
template <int N, int M>
__device__ __forceinline__ mp<N> mp_resize(const mp<M>& x) {
  mp<N> r;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) r.w[i] = i < M ? x.w[i < M ? i : 0] : 0;
  return r;
}

// Builds a number from 32-bit words, least significant first.
template <int N, int M>
__device__ __forceinline__ mp<N> mp_from_words(const uint32_t (&words)[M]) {
  mp<N> r = mp_zero<N>();
  ZORV_UNROLL
  for (int i = 0; i < M; ++i) {
    const int bit = 32 * i;
    if (bit / LIMB_BITS < N) r.w[bit / LIMB_BITS] |= static_cast<limb>(words[i]) << (bit % LIMB_BITS);
  }
  return r;
}

// 32-bit word i of x (0 beyond its limbs).
template <int N>
__device__ __forceinline__ uint32_t mp_word(const mp<N>& x, int i) {
  const int bit = 32 * i;
  if (bit / LIMB_BITS >= N) return 0;
  return static_cast<uint32_t>(x.w[bit / LIMB_BITS] >> (bit % LIMB_BITS));
}

template <int N>
__device__ __forceinline__ bool mp_is_zero(const mp<N>& x) {
  limb acc = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) acc |= x.w[i];
  return acc == 0;
}

// x == w for one 32-bit word w.
template <int N>
__device__ __forceinline__ bool mp_equals_word(const mp<N>& x, uint32_t w) {
  limb acc = x.w[0] ^ w;
  ZORV_UNROLL
  for (int i = 1; i < N; ++i) acc |= x.w[i];
  return acc == 0;
}

template <int N>
__device__ __forceinline__ bool mp_equal(const mp<N>& x, const mp<N>& y) {
  limb acc = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) acc |= x.w[i] ^ y.w[i];
  return acc == 0;
}

// x >= y, compared from the top limb down (y zero-extended or x zero-extended).
template <int N, int M>
__device__ __forceinline__ bool mp_geq(const mp<N>& x, const mp<M>& y) {
  constexpr int K = N > M ? N : M;
  bool decided = false;
  bool geq = true;
  ZORV_UNROLL
  for (int i = K - 1; i >= 0; --i) {
    const limb a = i < N ? x.w[i < N ? i : 0] : 0;
    const limb b = i < M ? y.w[i < M ? i : 0] : 0;
    if (!decided && a != b) {
      geq = a > b;
      decided = true;
    }
  }
  return geq;
}

// x - y modulo 2^(LIMB_BITS*N); y is zero-extended.
template <int N, int M>
__device__ __forceinline__ mp<N> mp_sub(const mp<N>& x, const mp<M>& y) {
  mp<N> r;
#if ZORV_FACTOR_LIMB_BITS == 64
  unsigned char cf = 0;  // one sub/sbb chain
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) cf = sub_borrow(cf, x.w[i], i < M ? y.w[i < M ? i : 0] : 0, &r.w[i]);
  return r;
#else
  limb borrow = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const limb b = i < M ? y.w[i < M ? i : 0] : 0;
    const limb d = x.w[i] - b;
    const limb b1 = d > x.w[i];
    r.w[i] = d - borrow;
    borrow = b1 | (r.w[i] > d);
  }
  return r;
#endif
}

// x + d modulo 2^(LIMB_BITS*N), for one limb d.
template <int N>
__device__ __forceinline__ mp<N> mp_add_limb(const mp<N>& x, limb d) {
  mp<N> r;
  limb carry = d;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    r.w[i] = x.w[i] + carry;
    carry = r.w[i] < carry;
  }
  return r;
}

// Number of significant bits of x (0 for x = 0).
template <int N>
__device__ __forceinline__ int mp_bit_length(const mp<N>& x) {
  int len = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    if (x.w[i] != 0) {
#if ZORV_FACTOR_LIMB_BITS == 64
      len = LIMB_BITS * i + 64 - __clzll(static_cast<long long>(x.w[i]));
#else
      len = LIMB_BITS * i + 32 - __clz(static_cast<int>(x.w[i]));
#endif
    }
  }
  return len;
}

// Bits [shift, shift+64) of x, i.e. floor(x / 2^shift) mod 2^64, for any
// shift >= 0 known only at run time (no indexing by run-time values).
template <int N>
__device__ __forceinline__ uint64_t mp_bits64(const mp<N>& x, int shift) {
  uint64_t r = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const int pos = LIMB_BITS * i - shift;  // where limb i's bit 0 lands
    const uint64_t v = x.w[i];
    if (pos >= 0 && pos < 64) r |= v << pos;
    if (pos < 0 && pos > -LIMB_BITS) r |= v >> (-pos);
  }
  return r;
}

// floor(x / 2^shift) mod 2^(LIMB_BITS*R) for a run-time shift >= 0.
template <int R, int N>
__device__ __forceinline__ mp<R> mp_shr_runtime(const mp<N>& x, int shift) {
  mp<R> r;
  ZORV_UNROLL
  for (int j = 0; j < R; ++j) {
    limb v = 0;
    ZORV_UNROLL
    for (int i = 0; i < N; ++i) {
      const int pos = LIMB_BITS * (i - j) - shift;  // where limb i's bit 0 lands in limb j
      if (pos >= 0 && pos < LIMB_BITS) v |= x.w[i] << pos;
      if (pos < 0 && pos > -LIMB_BITS) v |= x.w[i] >> (-pos);
    }
    r.w[j] = v;
  }
  return r;
}

// floor(x / 2^(LIMB_BITS*SL + s)) mod 2^(LIMB_BITS*R) with SL fixed and
// 0 <= s < LIMB_BITS known at run time (or at compile time).
template <int R, int SL, int N>
__device__ __forceinline__ mp<R> mp_shr_limbs_bits(const mp<N>& x, unsigned s) {
  mp<R> r;
  ZORV_UNROLL
  for (int j = 0; j < R; ++j) {
    const int i = SL + j;
    const limb low = i < N ? x.w[i < N ? i : 0] : 0;
    const limb high = i + 1 < N ? x.w[i + 1 < N ? i + 1 : 0] : 0;
#if ZORV_FACTOR_LIMB_BITS == 64
    r.w[j] = shift_right_pair(low, high, s);
#else
    // (high << (LIMB_BITS - s)) written so that s = 0 shifts by less than the width
    r.w[j] = (low >> s) | ((high << 1) << (LIMB_BITS - 1 - s));
#endif
  }
  return r;
}

// x * 2^s for a shift of bits within a limb, 0 < s < LIMB_BITS (modulo 2^(LIMB_BITS*N)).
template <int N>
__device__ __forceinline__ mp<N> mp_shl_bits(const mp<N>& x, unsigned s) {
  mp<N> r;
  ZORV_UNROLL
  for (int i = N - 1; i > 0; --i) r.w[i] = (x.w[i] << s) | (x.w[i - 1] >> (LIMB_BITS - s));
  r.w[0] = x.w[0] << s;
  return r;
}

// 2^bit as an N-limb number (0 when bit is beyond the limbs).
template <int N>
__device__ __forceinline__ mp<N> mp_power_of_two(int bit) {
  mp<N> r;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const int pos = bit - LIMB_BITS * i;
    r.w[i] = (pos >= 0 && pos < LIMB_BITS) ? static_cast<limb>(1) << pos : 0;
  }
  return r;
}

// x * d for one limb d: N+1 limbs.
template <int N>
__device__ __forceinline__ mp<N + 1> mp_mul_limb(const mp<N>& x, limb d) {
  mp<N + 1> r;
  limb carry = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const dlimb t = static_cast<dlimb>(x.w[i]) * d + carry;
    r.w[i] = lo_of(t);
    carry = hi_of(t);
  }
  r.w[N] = carry;
  return r;
}

#if ZORV_FACTOR_LIMB_BITS == 64
// The CPU device's products, by columns: each column of partial products is
// summed into a three-word accumulator, which keeps the sums in registers
// (the row-by-row carries of the GPU's version spill on x86-64).
struct column_sum {
  limb w0 = 0, w1 = 0, w2 = 0;
  // += x*y, and with `twice` += 2*x*y
  __forceinline__ void mac(limb x, limb y, bool twice) {
    if (twice)
      column_mac_twice(w0, w1, w2, x, y);
    else
      column_mac(w0, w1, w2, x, y);
  }
  // += the high half of x*y
  __forceinline__ void mac_high(limb x, limb y) { column_mac_high(w0, w1, w2, x, y); }
  // The finished column's word; the sum moves down by one word.
  __forceinline__ limb take() {
    const limb w = w0;
    w0 = w1;
    w1 = w2;
    w2 = 0;
    return w;
  }
  __forceinline__ limb low_word() const { return w0; }
};
#endif

#if ZORV_FACTOR_LIMB_BITS == 64
// The products of the CPU device for M independent operand pairs at once
// (the *_batch functions): their partial products are interleaved, so that
// while one pair's chain of dependent additions waits, the others' run.

// (x[m] * y[m]) modulo 2^(LIMB_BITS*R) for each m.
template <int R, int NX, int NY, int M>
__device__ __forceinline__ void mp_mul_low_batch(const mp<NX> (&x)[M], const mp<NY> (&y)[M], mp<R> (&r)[M]) {
  column_sum acc[M];
  ZORV_UNROLL
  for (int c = 0; c < R; ++c) {
    if (c < R - 1) {
      ZORV_UNROLL
      for (int i = 0; i < NX; ++i)
        if (c - i >= 0 && c - i < NY) {
          ZORV_UNROLL
          for (int m = 0; m < M; ++m) acc[m].mac(x[m].w[i], y[m].w[c - i < NY ? c - i : 0], false);
        }
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) r[m].w[c] = acc[m].take();
    } else {
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) {
        limb top = acc[m].low_word();  // the top limb needs no high halves
        ZORV_UNROLL
        for (int i = 0; i < NX; ++i)
          if (c - i >= 0 && c - i < NY) top += x[m].w[i] * y[m].w[c - i < NY ? c - i : 0];
        r[m].w[c] = top;
      }
    }
  }
}
#endif

// (x * y) modulo 2^(LIMB_BITS*R): only the partial products below limb R.
template <int R, int NX, int NY>
__device__ __forceinline__ mp<R> mp_mul_low(const mp<NX>& x, const mp<NY>& y) {
#if ZORV_FACTOR_LIMB_BITS == 64
  const mp<NX> xs[1] = {x};
  const mp<NY> ys[1] = {y};
  mp<R> r[1];
  mp_mul_low_batch<R>(xs, ys, r);
  return r[0];
#else
  mp<R> r = mp_zero<R>();
  ZORV_UNROLL
  for (int i = 0; i < NX && i < R; ++i) {
    limb carry = 0;
    ZORV_UNROLL
    for (int j = 0; j < NY; ++j) {
      const int c = i + j;
      if (c < R - 1) {
        const dlimb t = static_cast<dlimb>(x.w[i]) * y.w[j] + r.w[c] + carry;
        r.w[c] = lo_of(t);
        carry = hi_of(t);
      } else if (c == R - 1) {
        r.w[c] += x.w[i] * y.w[j] + carry;  // the top limb needs no high half
        carry = 0;
      }
    }
    if (i + NY < R) r.w[i + NY] = carry;
  }
  return r;
#endif
}

#if ZORV_FACTOR_LIMB_BITS == 64
// mp_mul_high (below) of x[m] and y[m] for each m.
template <int R, int X, int K, int NX, int NY, int M>
__device__ __forceinline__ void mp_mul_high_batch(const mp<NX> (&x)[M], const mp<NY> (&y)[M], mp<R> (&r)[M]) {
  constexpr int FIRST = X / LIMB_BITS;
  constexpr int TOP = (X + LIMB_BITS * R + LIMB_BITS - 1) / LIMB_BITS - 1;
  static_assert(K >= 1 && K <= FIRST, "the kept partial products must reach down to the result");
  constexpr int C = TOP + 1;
  mp<C> cols[M];
  column_sum acc[M];
  ZORV_UNROLL
  for (int c = 0; c < C; ++c) {
    if (c < K) {
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) cols[m].w[c] = 0;
    }
    if (c < K - 1) continue;
    ZORV_UNROLL
    for (int i = 0; i < NX; ++i) {
      if (c - i < 0 || c - i >= NY) continue;
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) {
        if (c == K - 1)  // only the high halves, carried into limb K
          acc[m].mac_high(x[m].w[i], y[m].w[c - i < NY ? c - i : 0]);
        else
          acc[m].mac(x[m].w[i], y[m].w[c - i < NY ? c - i : 0], false);
      }
    }
    if (c != K - 1) {
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) cols[m].w[c] = acc[m].take();
    }
  }
  ZORV_UNROLL
  for (int m = 0; m < M; ++m) r[m] = mp_shr_limbs_bits<R, FIRST>(cols[m], X % LIMB_BITS);
}
#endif

// Bits [X, X + LIMB_BITS*R) of an estimate of x*y that leaves out the
// partial products below limb K-1 and the low halves of those at limb K-1.
// What is left out is below NX*NY*2^(LIMB_BITS*K), so the result is at most
// one below floor(x*y / 2^X) modulo 2^(LIMB_BITS*R) when that is < 2^X, and
// never above it.
template <int R, int X, int K, int NX, int NY>
__device__ __forceinline__ mp<R> mp_mul_high(const mp<NX>& x, const mp<NY>& y) {
#if ZORV_FACTOR_LIMB_BITS == 64
  const mp<NX> xs[1] = {x};
  const mp<NY> ys[1] = {y};
  mp<R> r[1];
  mp_mul_high_batch<R, X, K>(xs, ys, r);
  return r[0];
#else
  constexpr int FIRST = X / LIMB_BITS;                                // lowest product limb kept
  constexpr int TOP = (X + LIMB_BITS * R + LIMB_BITS - 1) / LIMB_BITS - 1;  // highest one needed
  static_assert(K >= 1 && K <= FIRST, "the kept partial products must reach down to the result");
  constexpr int C = TOP + 1;  // columns 0..TOP
  limb col[C];
  ZORV_UNROLL
  for (int c = 0; c < C; ++c) col[c] = 0;
  ZORV_UNROLL
  for (int i = 0; i < NX; ++i) {
    limb carry = 0;
    int last = -1;
    ZORV_UNROLL
    for (int j = 0; j < NY; ++j) {
      const int c = i + j;
      if (c < K - 1 || c > TOP) continue;
      const dlimb p = static_cast<dlimb>(x.w[i]) * y.w[j];
      if (c == K - 1) {
        carry = hi_of(p);  // the first product of the row, carried into limb K
      } else if (c < TOP) {
        const dlimb t = p + col[c] + carry;
        col[c] = lo_of(t);
        carry = hi_of(t);
      } else {
        col[c] += lo_of(p) + carry;
        carry = 0;
      }
      last = c;
    }
    if (last >= 0 && last + 1 <= TOP) col[last + 1] += carry;
  }
  mp<C> cols;
  ZORV_UNROLL
  for (int c = 0; c < C; ++c) cols.w[c] = col[c];
  return mp_shr_limbs_bits<R, FIRST>(cols, X % LIMB_BITS);
#endif
}

#if ZORV_FACTOR_LIMB_BITS == 64
// x[m]^2 for each m, all 2N limbs.
template <int N, int M>
__device__ __forceinline__ void mp_square_batch(const mp<N> (&x)[M], mp<2 * N> (&r)[M]) {
  if constexpr (N == 3) {
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) square3(x[m].w, r[m].w);
    return;
  }
  column_sum acc[M];
  ZORV_UNROLL
  for (int c = 0; c < 2 * N - 1; ++c) {
    ZORV_UNROLL
    for (int i = 0; i < N; ++i) {
      const int j = c - i;
      if (j < i || j >= N) continue;
      ZORV_UNROLL
      for (int m = 0; m < M; ++m) acc[m].mac(x[m].w[i], x[m].w[j < N ? j : 0], j != i);
    }
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) r[m].w[c] = acc[m].take();
  }
  ZORV_UNROLL
  for (int m = 0; m < M; ++m) r[m].w[2 * N - 1] = acc[m].take();
}
#endif

// x^2, all 2N limbs.
template <int N>
__device__ __forceinline__ mp<2 * N> mp_square(const mp<N>& x) {
#if ZORV_FACTOR_LIMB_BITS == 64
  const mp<N> xs[1] = {x};
  mp<2 * N> r[1];
  mp_square_batch(xs, r);
  return r[0];
#else
  mp<2 * N> r = mp_zero<2 * N>();
  // the cross products x_i * x_j, i < j
  ZORV_UNROLL
  for (int i = 0; i < N - 1; ++i) {
    limb carry = 0;
    ZORV_UNROLL
    for (int j = i + 1; j < N; ++j) {
      const dlimb t = static_cast<dlimb>(x.w[i]) * x.w[j] + r.w[i + j] + carry;
      r.w[i + j] = lo_of(t);
      carry = hi_of(t);
    }
    r.w[i + N] = carry;
  }
  // doubled
  ZORV_UNROLL
  for (int i = 2 * N - 1; i > 0; --i) r.w[i] = (r.w[i] << 1) | (r.w[i - 1] >> (LIMB_BITS - 1));
  r.w[0] <<= 1;
  // plus the squares
  limb carry = 0;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const dlimb s = static_cast<dlimb>(x.w[i]) * x.w[i];
    const dlimb lo = static_cast<dlimb>(r.w[2 * i]) + lo_of(s) + carry;
    r.w[2 * i] = lo_of(lo);
    const dlimb hi = static_cast<dlimb>(r.w[2 * i + 1]) + hi_of(s) + hi_of(lo);
    r.w[2 * i + 1] = lo_of(hi);
    carry = hi_of(hi);
  }
  return r;
#endif
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
