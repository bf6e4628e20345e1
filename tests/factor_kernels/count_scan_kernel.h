// A kernel around the factor-test blocks' GPU prefix sum of survivor counts,
// so that the CPU device runs it under every fiber order (the factor kernels
// themselves sum the counts in one thread there).
#pragma once

#include <cstdint>

#include "device/kernel_entry.h"

#if defined(__CUDACC__) || !defined(ZORV_CUDA)
// Block b scans counts[256*b .. 256*b + 255] in shared memory and writes the
// sums back.
#if defined(__CUDACC__)
__global__
#endif
    void count_scan(uint16_t* counts);
#endif

ZORV_DECLARE_KERNEL_ID(count_scan, uint16_t*);
