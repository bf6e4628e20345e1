// Kernels for the device-layer benchmark: the same work with and without barriers.
#include "device/kernel_entry.h"
#include "device/kernel_lang.h"

namespace {
__device__ __forceinline__ unsigned busy(unsigned x, unsigned work) {
  for (unsigned i = 0; i < work; ++i) x = x * 1664525u + 1013904223u;
  return x;
}
}  // namespace

// Six rounds of work, each ended by a barrier and an exchange through shared memory.
__global__ void barrier_work(unsigned* out, unsigned work) {
  __shared__ unsigned s[256];
  unsigned x = blockIdx.x * 256 + threadIdx.x;
  for (int round = 0; round < 6; ++round) {
    x = busy(x, work);
    s[threadIdx.x] = x;
    __syncthreads();
    x ^= s[255 - threadIdx.x];
  }
  out[blockIdx.x * 256 + threadIdx.x] = x;
}
ZORV_DEFINE_KERNEL_ID(barrier_work, 1024);

// The same six rounds of work without barriers.
__global__ void plain_work(unsigned* out, unsigned work) {
  unsigned x = blockIdx.x * 256 + threadIdx.x;
  for (int round = 0; round < 6; ++round) {
    x = busy(x, work);
    x ^= static_cast<unsigned>(round) * 2654435761u;
  }
  out[blockIdx.x * 256 + threadIdx.x] = x;
}
ZORV_DEFINE_KERNEL_ID(plain_work, 0);
