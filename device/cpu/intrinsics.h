// The GPU's atomics and intrinsics that device code uses, for the CPU device
// (included by device/kernel_lang.h; under nvcc they are the compiler's own).
//
// Only what the kernels and the tests' kernels call is here. Each computes
// exactly what the GPU's computes, over all arguments: the atomics are real
// atomics (the blocks of a grid run at the same time on the workers), the
// integer intrinsics are plain formulas, and the float ones rely on IEEE
// single precision with round-to-nearest-even (SSE), which is what the GPU's
// _rn forms give. tests/device/intrinsics_test.cpp checks them one by one.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>

// --- atomics -------------------------------------------------------------
// atomicInc: old = *a; *a = (old >= limit) ? 0 : old + 1; returns old.
inline unsigned atomicInc(unsigned* a, unsigned limit) {
  unsigned old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(a, &old, old >= limit ? 0u : old + 1u, true, __ATOMIC_SEQ_CST,
                                      __ATOMIC_RELAXED)) {
  }
  return old;
}
// atomicDec: old = *a; *a = (old == 0 || old > limit) ? limit : old - 1.
inline unsigned atomicDec(unsigned* a, unsigned limit) {
  unsigned old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(a, &old, (old == 0u || old > limit) ? limit : old - 1u, true,
                                      __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline unsigned atomicAdd(unsigned* a, unsigned v) { return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST); }
// atomicAnd: *a &= v; returns the old value.
inline unsigned atomicAnd(unsigned* a, unsigned v) { return __atomic_fetch_and(a, v, __ATOMIC_SEQ_CST); }

// --- integer intrinsics ---------------------------------------------------
__forceinline__ unsigned __umulhi(unsigned a, unsigned b) {
  return static_cast<unsigned>((static_cast<uint64_t>(a) * b) >> 32);
}
__forceinline__ int __mulhi(int a, int b) { return static_cast<int>((static_cast<int64_t>(a) * b) >> 32); }
#if defined(__SIZEOF_INT128__)
__forceinline__ unsigned long long __umul64hi(unsigned long long a, unsigned long long b) {
  return static_cast<unsigned long long>((static_cast<unsigned __int128>(a) * b) >> 64);
}
__forceinline__ long long __mul64hi(long long a, long long b) {
  return static_cast<long long>((static_cast<__int128>(a) * b) >> 64);
}
#else  // 32-bit hosts: the high half from four 32x32-bit products
__forceinline__ unsigned long long __umul64hi(unsigned long long a, unsigned long long b) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
}
__forceinline__ long long __mul64hi(long long a, long long b) {
  unsigned long long h = __umul64hi(static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
  if (a < 0) h -= static_cast<unsigned long long>(b);
  if (b < 0) h -= static_cast<unsigned long long>(a);
  return static_cast<long long>(h);
}
#endif
__forceinline__ int __popc(unsigned x) { return __builtin_popcount(x); }
__forceinline__ int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
__forceinline__ int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned>(x)); }
__forceinline__ int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
__forceinline__ int __ffs(int x) { return __builtin_ffs(x); }
__forceinline__ unsigned __brev(unsigned x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}

// --- float intrinsics -------------------------------------------------------
__forceinline__ float __int2float_rn(int x) { return static_cast<float>(x); }
__forceinline__ float __uint2float_rn(unsigned x) { return static_cast<float>(x); }
__forceinline__ float __ull2float_rn(unsigned long long x) { return static_cast<float>(x); }
__forceinline__ float __fdiv_rn(float x, float y) { return x / y; }
__forceinline__ float __fmul_rn(float x, float y) { return x * y; }
__forceinline__ float __int_as_float(int x) {
  float f;
  std::memcpy(&f, &x, sizeof f);
  return f;
}
__forceinline__ float __uint_as_float(unsigned x) {
  float f;
  std::memcpy(&f, &x, sizeof f);
  return f;
}
__forceinline__ unsigned __float_as_uint(float f) {
  unsigned x;
  std::memcpy(&x, &f, sizeof x);
  return x;
}
// Conversions toward zero saturate like the GPU's: NaN gives 0, values beyond
// the range give the nearest end of the range.
__forceinline__ unsigned __float2uint_rz(float f) {
  if (!(f > 0.0f)) return 0u;  // negative, zero and NaN
  if (f >= 4294967296.0f) return 0xffffffffu;
  return static_cast<unsigned>(f);
}
__forceinline__ int __float2int_rz(float f) {
  if (f != f) return 0;
  if (f >= 2147483648.0f) return INT_MAX;
  if (f <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(f);
}
__forceinline__ unsigned long long __float2ull_rz(float f) {
  if (!(f > 0.0f)) return 0ull;
  if (f >= 18446744073709551616.0f) return ~0ull;
  return static_cast<unsigned long long>(f);
}
__forceinline__ unsigned __double2uint_rz(double d) {
  if (!(d > 0.0)) return 0u;
  if (d >= 4294967296.0) return 0xffffffffu;
  return static_cast<unsigned>(d);
}
