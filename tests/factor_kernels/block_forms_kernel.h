// Two factor-test kernels in the form a GPU runs them, each of a block's 256
// threads a part of the list and of the candidates, so that the CPU device
// (whose own kernels do a block in one thread) runs that form under every
// fiber order too. Same parameters as the named kernels they copy.
#pragma once

#include <cstdint>

#include "device/int96.h"
#include "device/kernel_entry.h"

#if defined(__CUDACC__) || !defined(ZORV_CUDA)
#if defined(__CUDACC__)
__global__
#endif
    // as tarnek_barrett89_M31gs
    void mm31_89_by_threads(int96 chunk_first_k, const uint32_t* candidate_bits, uint32_t block_bits,
                            uint32_t* result_buffer, uint32_t bit_min_offset);
#if defined(__CUDACC__)
__global__
#endif
    // as tarnek_barrett152_F96_127gs
    void gf_152_by_threads(uint32_t exponent, int96 chunk_first_k, const uint32_t* candidate_bits,
                           uint32_t block_bits, uint32_t* result_buffer, uint32_t bit_min_offset);
#endif

ZORV_DECLARE_KERNEL_ID(mm31_89_by_threads, int96, const uint32_t*, uint32_t, uint32_t*, uint32_t);
ZORV_DECLARE_KERNEL_ID(gf_152_by_threads, uint32_t, int96, const uint32_t*, uint32_t, uint32_t*, uint32_t);
