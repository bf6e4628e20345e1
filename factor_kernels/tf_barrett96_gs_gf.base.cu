// The 22 generalized Fermat kernels of device unit tf_barrett96_gs, built
// for the build's BASE: the only device code that depends on it. Each tests
// the survivors of one chunk of candidates k*2^e+1 for one range of the
// exponent e, up to factors of W bits, starting from BASE^(2^START_LEVEL).
#include "factor_kernels/kernel_definition.h"

#ifndef BASE
#error "BASE must be defined"
#endif

static_assert(BASE == 3 || BASE == 5 || BASE == 6 || BASE == 10 || BASE == 12, "a supported base");

#define ZORV_FK_DEFINE_GF(W, FAMILY, L, FL, START, RED, OFFSET) \
  ZORV_FK_DEFINE_KERNEL(BASE, W, FAMILY, GF, L, FL, START, RED, OFFSET)
#define ZORV_FK_DEFINE_MM(W, FAMILY, L, FL, START, RED, OFFSET)
#define ZORV_FK_DEFINE(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST) \
  ZORV_FK_DEFINE_##KIND(W, FAMILY, L, FL, START, RED, OFFSET)
ZORV_FACTOR_KERNELS(ZORV_FK_DEFINE)
