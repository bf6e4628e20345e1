// Device unit tf_barrett96_gs: the 37 factor-test kernels of kernel_list.h,
// as the host names them: ZORV_KERNEL(tarnek_barrett89_M31gs) and so on.
//
// Parameters, in this order (GF: generalized Fermat, MM: double Mersenne):
//   exponent        uint32_t        (GF only) e of q = k*2^e+1
//   chunk_first_k   int96           k of bit 0 of the chunk (hi = 0)
//   candidate_bits  const uint32_t* the chunk's sieve bits, 1 = to test
//   block_bits      uint32_t        bits per block, a multiple of 8192 up to 65536
//   result_buffer   uint32_t*       the 100-word result buffer (result_buffer.h)
//   bit_min_offset  uint32_t        (flavour-A kernels only) bit_min - 63, 95,
//                                   127 or 159; int32_t in tarnek_barrett89_F32_63gs
// Launch: grid (blocks, 1, 1), 256 threads, 2 bytes of dynamic shared memory
// per list entry of a block, after the 512 bytes of static shared memory.
#pragma once

#include <cstdint>

#include "device/int96.h"
#include "device/kernel_entry.h"
#include "factor_kernels/kernel_list.h"

// The static shared memory of every factor-test kernel: 256 16-bit counters.
#define ZORV_FACTOR_STATIC_SHARED 512

#define ZORV_FK_DECLARE(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST) \
  ZORV_DECLARE_KERNEL_ID(ZORV_FK_NAME(W, FAMILY), ZORV_FK_PARAM_TYPES(KIND, OFFSET));
ZORV_FACTOR_KERNELS(ZORV_FK_DECLARE)
#undef ZORV_FK_DECLARE
