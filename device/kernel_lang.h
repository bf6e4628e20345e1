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
//   - the atomics and intrinsics the kernels use are in device/cpu/intrinsics.h.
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
// The GPU's atomics and intrinsics that device code uses.
#include "device/cpu/intrinsics.h"

#endif  // __CUDACC__
