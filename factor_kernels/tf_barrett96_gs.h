// Device unit tf_barrett96_gs: the 37 factor-test kernels, as the host names
// them for cudaLaunch(ZORV_KERNEL(name)).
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

#include "device/kernel_entry.h"

// The static shared memory of every factor-test kernel: 256 16-bit counters.
#define ZORV_FACTOR_STATIC_SHARED 512

// generalized Fermat (per base)
ZORV_DECLARE_KERNEL_ID(tarnek_barrett89_F0_31gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett96_F0_31gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett89_F32_63gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett96_F32_63gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett108_F32_63gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett120_F32_63gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett128_F32_63gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett108_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett120_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett128_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett140_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett152_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett160_F64_95gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett140_F96_127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett152_F96_127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett160_F96_127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett172_F96_127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett183_F96_127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett172_F128_159gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett183_F128_159gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett185_F128_159gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett188_F128_159gs);
// double Mersenne (the same in every build)
ZORV_DECLARE_KERNEL_ID(tarnek_barrett89_M31gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett96_M31gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett108_M61gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett120_M61gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett128_M61gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett128_M89gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett140_M89gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett152_M89gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett160_M89gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett152_M107gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett160_M107gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett172_M107gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett183_M127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett185_M127gs);
ZORV_DECLARE_KERNEL_ID(tarnek_barrett188_M127gs);
