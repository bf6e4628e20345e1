// The kernels' candidate arithmetic with the GPU's 32-bit limbs, built for
// the host.
#define ZORV_FACTOR_LIMB_BITS 32
#define ZORV_ARITH_FUNCTION kernel_arith32
#define ZORV_ARITH_RUN_FUNCTION kernel_arith32_run
#include "tests/factor_kernels/kernel_arith64.cu"
