#include "tests/device/test_kernels.h"

#include "device/kernel_lang.h"

__global__ void block_prefix_sum(unsigned* data) {
  __shared__ unsigned s[256];
  const unsigned t = threadIdx.x;
  s[t] = data[blockIdx.x * 256 + t];
  __syncthreads();
  for (unsigned d = 1; d < 256; d <<= 1) {
    const unsigned add = t >= d ? s[t - d] : 0;
    __syncthreads();
    s[t] += add;
    __syncthreads();
  }
  data[blockIdx.x * 256 + t] = s[t];
}
ZORV_DEFINE_KERNEL_ID(block_prefix_sum, 1024);

__global__ void dynamic_shared_mirror(unsigned* out) {
  ZORV_EXTERN_SHARED(unsigned, words);
  const unsigned t = threadIdx.x;
  words[t] = blockIdx.x * 1000 + t;
  __syncthreads();
  out[blockIdx.x * 256 + t] = words[255 - t];
}
ZORV_DEFINE_KERNEL_ID(dynamic_shared_mirror, 0);

__global__ void atomic_counts(unsigned* counter, unsigned* wrapping) {
  atomicAdd(counter, 1u);
  atomicInc(wrapping, 9u);
}
ZORV_DEFINE_KERNEL_ID(atomic_counts, 0);

__global__ void param_echo(int a, int96 k, unsigned* out, unsigned b, unsigned long long c) {
  if (threadIdx.x == 0 && blockIdx.x == 0) {
    out[0] = static_cast<unsigned>(a);
    out[1] = k.lo;
    out[2] = k.mid;
    out[3] = k.hi;
    out[4] = b;
    out[5] = static_cast<unsigned>(c);
    out[6] = static_cast<unsigned>(c >> 32);
  }
}
ZORV_DEFINE_KERNEL_ID(param_echo, 0);

__global__ void warp_prefix_sum(unsigned* data) {
  __shared__ unsigned s[256];
  const unsigned t = threadIdx.x;
  s[t] = data[t];
  __syncthreads();
  for (unsigned d = 1; d < 32; d <<= 1) {
    const unsigned lane = t & 31u;
    const unsigned add = lane >= d ? s[t - d] : 0;
    __syncwarp();
    s[t] += add;
    __syncwarp();
  }
  data[t] = s[t];
}
ZORV_DEFINE_KERNEL_ID(warp_prefix_sum, 1024);

__global__ void index_record(unsigned* out) {
  const unsigned threads = blockDim.x * blockDim.y;
  const unsigned block = blockIdx.y * gridDim.x + blockIdx.x;
  unsigned* o = out + 8 * (block * threads + threadIdx.y * blockDim.x + threadIdx.x);
  o[0] = threadIdx.x;
  o[1] = threadIdx.y;
  o[2] = blockIdx.x;
  o[3] = blockIdx.y;
  o[4] = blockDim.x;
  o[5] = blockDim.y;
  o[6] = gridDim.x;
  o[7] = gridDim.y;
}
ZORV_DEFINE_KERNEL_ID(index_record, 0);


__global__ void early_exits(unsigned* out) {
  __shared__ unsigned s[256];
  const unsigned t = threadIdx.x;
  unsigned* o = out + 2 * (blockIdx.x * 256 + t);
  o[0] += 1;
  if (t % 3 == 0) return;
  s[t] = 1000 + t;
  __syncwarp();
  const unsigned next = (t & ~31u) | ((t + 1) & 31u);
  o[1] = next % 3 == 0 ? 0 : s[next];
  __syncwarp();
  s[t] = 2000 + t;
  __syncthreads();
  if (next % 3 != 0 && s[next] != 2000 + next) o[1] = 1;
}
ZORV_DEFINE_KERNEL_ID(early_exits, 1024);

__global__ void thread_tickets(unsigned* out) {
  const unsigned t = threadIdx.x;
  out[1 + t] = atomicAdd(&out[0], 1u);
  __syncthreads();
  out[1 + blockDim.x + t] = atomicAdd(&out[0], 1u);
}
ZORV_DEFINE_KERNEL_ID(thread_tickets, 0);

__global__ void shared_write_at(unsigned index) {
  ZORV_EXTERN_SHARED(unsigned, words);
  if (threadIdx.x == 0) words[index] = 1;
}
ZORV_DEFINE_KERNEL_ID(shared_write_at, 0);

__global__ void neighbour_step(const unsigned* from, unsigned* to) {
  const unsigned threads = blockDim.x * gridDim.x;
  const unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  to[i] = 3 * from[(i + blockDim.x) % threads] + 1 + i;
}
ZORV_DEFINE_KERNEL_ID(neighbour_step, 0);
