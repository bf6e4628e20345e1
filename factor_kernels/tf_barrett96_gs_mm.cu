// The 15 double Mersenne kernels of device unit tf_barrett96_gs: the same in
// every build. Each tests the survivors of one chunk for MM_p, p = 31, 61,
// 89, 107 or 127 (candidates 2k(2^p-1)+1), up to factors of W bits.
#include "factor_kernels/kernel_definition.h"

#define ZORV_FK_DEFINE_GF(W, FAMILY, L, FL, START, RED, OFFSET)
#define ZORV_FK_DEFINE_MM(W, FAMILY, L, FL, START, RED, OFFSET) \
  ZORV_FK_DEFINE_KERNEL(0, W, FAMILY, MM, L, FL, START, RED, OFFSET)
#define ZORV_FK_DEFINE(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST) \
  ZORV_FK_DEFINE_##KIND(W, FAMILY, L, FL, START, RED, OFFSET)
ZORV_FACTOR_KERNELS(ZORV_FK_DEFINE)
