// The 22 generalized Fermat kernels of device unit tf_barrett96_gs, built
// for the build's BASE: the only device code that depends on it. Each tests
// the survivors of one chunk of candidates k*2^e+1 for one range of the
// exponent e, up to factors of W bits, starting from BASE^(2^START_LEVEL).
#include "device/kernel_lang.h"

#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_members.h"
#include "factor_kernels/tf_barrett96_gs.h"

#ifndef BASE
#error "BASE must be defined"
#endif

static_assert(BASE == 3 || BASE == 5 || BASE == 6 || BASE == 10 || BASE == 12, "a supported base");
using namespace zorv::factor::members;

// A kernel without bit_min_offset, with it (the flavour-A kernels), and with
// it signed (tarnek_barrett89_F32_63gs, whose lowest levels make it negative).
#define ZORV_GF_KERNEL(name, kernel_type)                                                                    \
  __global__ void __launch_bounds__(256) name(uint32_t exponent, int96 chunk_first_k,                 \
                                              const uint32_t* candidate_bits, uint32_t block_bits,    \
                                              uint32_t* result_buffer) {                               \
    zorv::factor::factor_test_block<kernel_type>(exponent, chunk_first_k, candidate_bits, block_bits,        \
                                          result_buffer, 0);                                  \
  }                                                                                                   \
  ZORV_DEFINE_KERNEL_ID(name, ZORV_FACTOR_STATIC_SHARED)
#define ZORV_GF_KERNEL_OFFSET(name, offset_type, kernel_type)                                                \
  __global__ void __launch_bounds__(256) name(uint32_t exponent, int96 chunk_first_k,                 \
                                              const uint32_t* candidate_bits, uint32_t block_bits,    \
                                              uint32_t* result_buffer, offset_type bit_min_offset) {  \
    zorv::factor::factor_test_block<kernel_type>(exponent, chunk_first_k, candidate_bits, block_bits,        \
                                          result_buffer, static_cast<uint32_t>(bit_min_offset));      \
  }                                                                                                   \
  ZORV_DEFINE_KERNEL_ID(name, ZORV_FACTOR_STATIC_SHARED)

ZORV_GF_KERNEL_OFFSET(tarnek_barrett89_F0_31gs, uint32_t, gf89_F0_31<BASE>);
ZORV_GF_KERNEL(tarnek_barrett96_F0_31gs, gf96_F0_31<BASE>);

ZORV_GF_KERNEL_OFFSET(tarnek_barrett89_F32_63gs, int32_t, gf89_F32_63<BASE>);
ZORV_GF_KERNEL(tarnek_barrett96_F32_63gs, gf96_F32_63<BASE>);
ZORV_GF_KERNEL(tarnek_barrett108_F32_63gs, gf108_F32_63<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett120_F32_63gs, uint32_t, gf120_F32_63<BASE>);
ZORV_GF_KERNEL(tarnek_barrett128_F32_63gs, gf128_F32_63<BASE>);

ZORV_GF_KERNEL(tarnek_barrett108_F64_95gs, gf108_F64_95<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett120_F64_95gs, uint32_t, gf120_F64_95<BASE>);
ZORV_GF_KERNEL(tarnek_barrett128_F64_95gs, gf128_F64_95<BASE>);
ZORV_GF_KERNEL(tarnek_barrett140_F64_95gs, gf140_F64_95<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett152_F64_95gs, uint32_t, gf152_F64_95<BASE>);
ZORV_GF_KERNEL(tarnek_barrett160_F64_95gs, gf160_F64_95<BASE>);

ZORV_GF_KERNEL(tarnek_barrett140_F96_127gs, gf140_F96_127<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett152_F96_127gs, uint32_t, gf152_F96_127<BASE>);
ZORV_GF_KERNEL(tarnek_barrett160_F96_127gs, gf160_F96_127<BASE>);
ZORV_GF_KERNEL(tarnek_barrett172_F96_127gs, gf172_F96_127<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett183_F96_127gs, uint32_t, gf183_F96_127<BASE>);

ZORV_GF_KERNEL(tarnek_barrett172_F128_159gs, gf172_F128_159<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett183_F128_159gs, uint32_t, gf183_F128_159<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett185_F128_159gs, uint32_t, gf185_F128_159<BASE>);
ZORV_GF_KERNEL_OFFSET(tarnek_barrett188_F128_159gs, uint32_t, gf188_F128_159<BASE>);
