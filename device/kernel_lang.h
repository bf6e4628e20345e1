// The kernel language: what device code (.cu files) uses, so that one source
// compiles under nvcc for a GPU and under g++ for the CPU device.
//
// Under nvcc this header adds only ZORV_EXTERN_SHARED; the built-ins are the
// compiler's own. For the CPU device it supplies them with CUDA's semantics:
//   - threadIdx, blockIdx, blockDim, gridDim are per worker thread and set by
//     the block scheduler before it resumes a thread's fiber;
//   - __shared__ makes a variable per worker thread (a block runs wholly on one
//     worker, and one block at a time), i.e. per block;
//   - __syncthreads and __syncwarp switch fibers (device/cpu/block_scheduler);
//   - atomics are real atomics, since blocks of a grid run at the same time;
//   - the integer and float intrinsics compute exactly what the GPU computes.
#pragma once

#if defined(__CUDACC__)

// Dynamic shared memory: an array whose size the launch gives.
#define ZORV_EXTERN_SHARED(type, name) extern __shared__ type name[]
#define ZORV_HOST_DEVICE __host__ __device__

namespace zorv::device {
// The dynamic shared memory of this launch in bytes (PTX %dynamic_smem_size).
__device__ __forceinline__ unsigned dynamic_shared_bytes() {
  unsigned r;
  asm("mov.u32 %0, %%dynamic_smem_size;" : "=r"(r));
  return r;
}
}  // namespace zorv::device

#else  // the CPU device

#include <cstdint>
#include <cstring>
#include <climits>

#include "device/runtime.h"

#define __global__
#define __device__
#define __host__
#define __noinline__ __attribute__((noinline))
#define __forceinline__ inline __attribute__((always_inline))
// A block-scope thread_local is static storage of the worker thread.
#define __shared__ thread_local
#define __constant__ static const
#define __launch_bounds__(...)
#define __restrict__ __restrict
#define ZORV_HOST_DEVICE

struct uint3 {
  unsigned x, y, z;
};

extern thread_local uint3 threadIdx;
extern thread_local uint3 blockIdx;
extern thread_local dim3 blockDim;
extern thread_local dim3 gridDim;
constexpr int warpSize = 32;

namespace zorv::device {
// The dynamic shared memory of the block running on this worker thread.
unsigned char* dynamic_shared_memory();
// Its size in bytes, as the launch gave it (PTX %dynamic_smem_size).
unsigned dynamic_shared_bytes();
}  // namespace zorv::device

#define ZORV_EXTERN_SHARED(type, name) \
  type* const name = reinterpret_cast<type*>(::zorv::device::dynamic_shared_memory())

// Barriers: every live thread of the block (of the warp) must arrive.
void __syncthreads();
void __syncwarp(unsigned mask = 0xffffffffu);
// Memory fences order nothing more on the CPU device than the fiber switches do.
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_block() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }

// --- atomics -------------------------------------------------------------
// atomicInc: old = *a; *a = (old >= limit) ? 0 : old + 1; returns old.
inline unsigned atomicInc(unsigned* a, unsigned limit) {
  unsigned old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (!__atomic_compare_exchange_n(a, &old, old >= limit ? 0u : old + 1u, true,
                                      __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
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
inline int atomicAdd(int* a, int v) { return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicAdd(unsigned* a, unsigned v) { return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST); }
inline unsigned long long atomicAdd(unsigned long long* a, unsigned long long v) {
  return __atomic_fetch_add(a, v, __ATOMIC_SEQ_CST);
}
inline float atomicAdd(float* a, float v) {
  float old = *a;
  float sum;
  do {
    sum = old + v;
  } while (!__atomic_compare_exchange(a, &old, &sum, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED));
  return old;
}
inline int atomicSub(int* a, int v) { return __atomic_fetch_sub(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicSub(unsigned* a, unsigned v) { return __atomic_fetch_sub(a, v, __ATOMIC_SEQ_CST); }
inline int atomicExch(int* a, int v) { return __atomic_exchange_n(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicExch(unsigned* a, unsigned v) { return __atomic_exchange_n(a, v, __ATOMIC_SEQ_CST); }
inline int atomicCAS(int* a, int cmp, int v) {
  __atomic_compare_exchange_n(a, &cmp, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return cmp;
}
inline unsigned atomicCAS(unsigned* a, unsigned cmp, unsigned v) {
  __atomic_compare_exchange_n(a, &cmp, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return cmp;
}
inline unsigned long long atomicCAS(unsigned long long* a, unsigned long long cmp, unsigned long long v) {
  __atomic_compare_exchange_n(a, &cmp, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return cmp;
}
inline int atomicOr(int* a, int v) { return __atomic_fetch_or(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicOr(unsigned* a, unsigned v) { return __atomic_fetch_or(a, v, __ATOMIC_SEQ_CST); }
inline int atomicAnd(int* a, int v) { return __atomic_fetch_and(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicAnd(unsigned* a, unsigned v) { return __atomic_fetch_and(a, v, __ATOMIC_SEQ_CST); }
inline unsigned atomicXor(unsigned* a, unsigned v) { return __atomic_fetch_xor(a, v, __ATOMIC_SEQ_CST); }
inline int atomicMax(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old < v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline unsigned atomicMax(unsigned* a, unsigned v) {
  unsigned old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old < v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline int atomicMin(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old > v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline unsigned atomicMin(unsigned* a, unsigned v) {
  unsigned old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old > v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED)) {
  }
  return old;
}

// --- integer intrinsics ---------------------------------------------------
__forceinline__ unsigned __umulhi(unsigned a, unsigned b) {
  return static_cast<unsigned>((static_cast<uint64_t>(a) * b) >> 32);
}
__forceinline__ int __mulhi(int a, int b) {
  return static_cast<int>((static_cast<int64_t>(a) * b) >> 32);
}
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
__forceinline__ unsigned __umul24(unsigned a, unsigned b) { return (a & 0xffffffu) * (b & 0xffffffu); }
__forceinline__ int __mul24(int a, int b) {
  return static_cast<int>(static_cast<unsigned>((a << 8) >> 8) * static_cast<unsigned>((b << 8) >> 8));
}
__forceinline__ int __popc(unsigned x) { return __builtin_popcount(x); }
__forceinline__ int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
__forceinline__ int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned>(x)); }
__forceinline__ int __clzll(long long x) {
  return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x));
}
__forceinline__ int __ffs(int x) { return __builtin_ffs(x); }
__forceinline__ int __ffsll(long long x) { return __builtin_ffsll(x); }
__forceinline__ unsigned __brev(unsigned x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  return __builtin_bswap32(x);
}
__forceinline__ unsigned __byte_perm(unsigned x, unsigned y, unsigned s) {
  const uint64_t v = (static_cast<uint64_t>(y) << 32) | x;
  unsigned r = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned sel = (s >> (4 * i)) & 7u;
    r |= static_cast<unsigned>((v >> (8 * sel)) & 0xffu) << (8 * i);
  }
  return r;
}
__forceinline__ unsigned __funnelshift_l(unsigned lo, unsigned hi, unsigned shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned>((v << (shift & 31u)) >> 32);
}
__forceinline__ unsigned __funnelshift_r(unsigned lo, unsigned hi, unsigned shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned>(v >> (shift & 31u));
}
__forceinline__ unsigned __usad(unsigned x, unsigned y, unsigned z) { return (x > y ? x - y : y - x) + z; }
template <typename T>
__forceinline__ T min(T a, T b) {
  return b < a ? b : a;
}
template <typename T>
__forceinline__ T max(T a, T b) {
  return a < b ? b : a;
}
__forceinline__ unsigned umin(unsigned a, unsigned b) { return b < a ? b : a; }
__forceinline__ unsigned umax(unsigned a, unsigned b) { return a < b ? b : a; }

// --- float intrinsics -------------------------------------------------------
// The CPU's SSE arithmetic is IEEE single precision with round-to-nearest-even,
// which is what the _rn forms compute on the GPU.
__forceinline__ float __int2float_rn(int x) { return static_cast<float>(x); }
__forceinline__ float __uint2float_rn(unsigned x) { return static_cast<float>(x); }
__forceinline__ float __ll2float_rn(long long x) { return static_cast<float>(x); }
__forceinline__ float __ull2float_rn(unsigned long long x) { return static_cast<float>(x); }
__forceinline__ double __int2double_rn(int x) { return static_cast<double>(x); }
__forceinline__ double __uint2double_rn(unsigned x) { return static_cast<double>(x); }
__forceinline__ float __fdiv_rn(float x, float y) { return x / y; }
__forceinline__ float __fmul_rn(float x, float y) { return x * y; }
__forceinline__ float __fadd_rn(float x, float y) { return x + y; }
__forceinline__ float __fsub_rn(float x, float y) { return x - y; }
__forceinline__ float __frcp_rn(float x) { return 1.0f / x; }
__forceinline__ float __fmaf_rn(float x, float y, float z) { return __builtin_fmaf(x, y, z); }
__forceinline__ float __fdividef(float x, float y) { return x / y; }
__forceinline__ float __int_as_float(int x) {
  float f;
  std::memcpy(&f, &x, sizeof f);
  return f;
}
__forceinline__ int __float_as_int(float f) {
  int x;
  std::memcpy(&x, &f, sizeof x);
  return x;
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
__forceinline__ int __double2int_rz(double d) {
  if (d != d) return 0;
  if (d >= 2147483648.0) return INT_MAX;
  if (d <= -2147483649.0) return INT_MIN;
  return static_cast<int>(d);
}

#endif  // __CUDACC__
