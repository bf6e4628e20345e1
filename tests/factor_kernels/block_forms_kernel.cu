#include "tests/factor_kernels/block_forms_kernel.h"

#include "factor_kernels/kernel_definition.h"

__global__ void __launch_bounds__(256) mm31_89_by_threads(int96 chunk_first_k, const uint32_t* candidate_bits,
                                                          uint32_t block_bits, uint32_t* result_buffer,
                                                          uint32_t bit_min_offset) {
  ::zorv::factor::factor_test_block_by_threads<ZORV_FK_SPEC(0, 89, M31, MM, 3, A, 128, lazy)>(
      0u, chunk_first_k, candidate_bits, block_bits, result_buffer, bit_min_offset);
}
ZORV_DEFINE_KERNEL_ID(mm31_89_by_threads, ZORV_FACTOR_STATIC_SHARED);

__global__ void __launch_bounds__(256) gf_152_by_threads(uint32_t exponent, int96 chunk_first_k,
                                                         const uint32_t* candidate_bits, uint32_t block_bits,
                                                         uint32_t* result_buffer, uint32_t bit_min_offset) {
  ::zorv::factor::factor_test_block_by_threads<ZORV_FK_SPEC(BASE, 152, F96_127, GF, 5, A, LEVEL_HIGH, lazy)>(
      exponent, chunk_first_k, candidate_bits, block_bits, result_buffer, bit_min_offset);
}
ZORV_DEFINE_KERNEL_ID(gf_152_by_threads, ZORV_FACTOR_STATIC_SHARED);
