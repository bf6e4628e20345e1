// The prefix sum of a factor-test block's survivor counts as a GPU block
// computes it: each of the 256 counters becomes the sum of its own and all
// before it, modulo 2^16.
#pragma once

#include <cstdint>

#include "device/kernel_lang.h"

namespace zorv::factor {

// For d = 1, 2, ..., 128 every thread t with bit d set adds the counter of
// thread (t - d) | (d - 1). The steps within a warp are separated by warp
// barriers, the others by block barriers. Every thread of the block calls it;
// a block barrier must follow before the sums are read.
__device__ __forceinline__ void scan_counts_by_barriers(uint16_t* counts, unsigned t) {
  __syncwarp();
  for (unsigned d = 1; d <= 16; d <<= 1) {
    if (t & d) counts[t] = static_cast<uint16_t>(counts[t] + counts[(t - d) | (d - 1)]);
    if (d < 16) __syncwarp();
  }
  for (unsigned d = 32; d <= 128; d <<= 1) {
    __syncthreads();
    if (t & d) counts[t] = static_cast<uint16_t>(counts[t] + counts[(t - d) | (d - 1)]);
  }
}

}  // namespace zorv::factor
