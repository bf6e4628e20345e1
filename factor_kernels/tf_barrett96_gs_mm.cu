// The 15 double Mersenne kernels of device unit tf_barrett96_gs: the same in
// every build. Each tests the survivors of one chunk for MM_p, p = 31, 61,
// 89, 107 or 127 (candidates 2k(2^p-1)+1), up to factors of W bits.
#include "device/kernel_lang.h"

#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_members.h"
#include "factor_kernels/tf_barrett96_gs.h"

using namespace zorv::factor::members;

// A kernel without bit_min_offset, and one with it (the flavour-A kernels).
#define ZORV_MM_KERNEL(name, kernel_type)                                                                       \
  __global__ void __launch_bounds__(256)                                                                 \
      name(int96 chunk_first_k, const uint32_t* candidate_bits, uint32_t block_bits, uint32_t* result_buffer) { \
    zorv::factor::factor_test_block<kernel_type>(0, chunk_first_k, candidate_bits, block_bits, result_buffer, 0);   \
  }                                                                                                      \
  ZORV_DEFINE_KERNEL_ID(name, ZORV_FACTOR_STATIC_SHARED)
#define ZORV_MM_KERNEL_OFFSET(name, kernel_type)                                                                 \
  __global__ void __launch_bounds__(256) name(int96 chunk_first_k, const uint32_t* candidate_bits,       \
                                              uint32_t block_bits, uint32_t* result_buffer,               \
                                              uint32_t bit_min_offset) {                                  \
    zorv::factor::factor_test_block<kernel_type>(0, chunk_first_k, candidate_bits, block_bits, result_buffer,    \
                                          bit_min_offset);                                                \
  }                                                                                                      \
  ZORV_DEFINE_KERNEL_ID(name, ZORV_FACTOR_STATIC_SHARED)

ZORV_MM_KERNEL_OFFSET(tarnek_barrett89_M31gs, mm89_31);
ZORV_MM_KERNEL(tarnek_barrett96_M31gs, mm96_31);
ZORV_MM_KERNEL(tarnek_barrett108_M61gs, mm108_61);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett120_M61gs, mm120_61);
ZORV_MM_KERNEL(tarnek_barrett128_M61gs, mm128_61);
ZORV_MM_KERNEL(tarnek_barrett128_M89gs, mm128_89);
ZORV_MM_KERNEL(tarnek_barrett140_M89gs, mm140_89);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett152_M89gs, mm152_89);
ZORV_MM_KERNEL(tarnek_barrett160_M89gs, mm160_89);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett152_M107gs, mm152_107);
ZORV_MM_KERNEL(tarnek_barrett160_M107gs, mm160_107);
ZORV_MM_KERNEL(tarnek_barrett172_M107gs, mm172_107);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett183_M127gs, mm183_127);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett185_M127gs, mm185_127);
ZORV_MM_KERNEL_OFFSET(tarnek_barrett188_M127gs, mm188_127);
