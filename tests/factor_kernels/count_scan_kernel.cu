#include "tests/factor_kernels/count_scan_kernel.h"

#include "common/constants.h"
#include "device/kernel_lang.h"
#include "factor_kernels/count_scan.h"

__global__ void count_scan(uint16_t* counts) {
  __shared__ uint16_t s[THREADS_PER_BLOCK];
  const unsigned t = threadIdx.x;
  s[t] = counts[blockIdx.x * THREADS_PER_BLOCK + t];
  zorv::factor::scan_counts_by_barriers(s, t);
  __syncthreads();
  counts[blockIdx.x * THREADS_PER_BLOCK + t] = s[t];
}
ZORV_DEFINE_KERNEL_ID(count_scan, 512);
