// The definition of one factor-test kernel from its row of kernel_list.h, for
// the two files of device unit tf_barrett96_gs: a wrapper that runs
// factor_test_block with the row's arithmetic, and its identifier.
#pragma once

#include "device/kernel_lang.h"
#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_list.h"
#include "factor_kernels/tf_barrett96_gs.h"

#define ZORV_FK_PARAMS_GF \
  uint32_t exponent, int96 chunk_first_k, const uint32_t *candidate_bits, uint32_t block_bits, uint32_t *result_buffer
#define ZORV_FK_PARAMS_MM int96 chunk_first_k, const uint32_t *candidate_bits, uint32_t block_bits, uint32_t *result_buffer
#define ZORV_FK_EXPONENT_GF exponent
#define ZORV_FK_EXPONENT_MM 0u
#define ZORV_FK_OFFSET_PARAM_none
#define ZORV_FK_OFFSET_PARAM_uint32_t , uint32_t bit_min_offset
#define ZORV_FK_OFFSET_PARAM_int32_t , int32_t bit_min_offset
#define ZORV_FK_OFFSET_VALUE_none 0u
#define ZORV_FK_OFFSET_VALUE_uint32_t bit_min_offset
#define ZORV_FK_OFFSET_VALUE_int32_t static_cast<uint32_t>(bit_min_offset)

// The kernel of one row, for base B.
#define ZORV_FK_DEFINE_KERNEL(B, W, FAMILY, KIND, L, FL, START, RED, OFFSET)                                   \
  __global__ void __launch_bounds__(256)                                                                       \
      ZORV_FK_NAME(W, FAMILY)(ZORV_FK_PARAMS_##KIND ZORV_FK_OFFSET_PARAM_##OFFSET) {                           \
    ::zorv::factor::factor_test_block<ZORV_FK_SPEC(B, W, FAMILY, KIND, L, FL, START, RED)>(                    \
        ZORV_FK_EXPONENT_##KIND, chunk_first_k, candidate_bits, block_bits, result_buffer,                     \
        ZORV_FK_OFFSET_VALUE_##OFFSET);                                                                        \
  }                                                                                                            \
  ZORV_DEFINE_KERNEL_ID(ZORV_FK_NAME(W, FAMILY), ZORV_FACTOR_STATIC_SHARED);
