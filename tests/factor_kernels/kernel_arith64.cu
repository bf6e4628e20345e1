// The kernels' candidate arithmetic with the CPU device's 64-bit limbs.
#include "device/kernel_lang.h"

#include <cstring>

#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_list.h"
#include "tests/factor_kernels/kernel_arith.h"

#ifndef ZORV_ARITH_FUNCTION
#define ZORV_ARITH_FUNCTION kernel_arith64
#define ZORV_ARITH_RUN_FUNCTION kernel_arith64_run
#define ZORV_ARITH_STEP_CHOICE
#endif

namespace zorv::test {

bool ZORV_ARITH_FUNCTION(const char* name, uint64_t k, uint32_t exponent, uint32_t bit_min_offset, words6* q,
                         words6* r) {
#define ZORV_VISIT(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST)                             \
  if (std::strcmp(name, ZORV_FK_NAME_TEXT(W, FAMILY)) == 0) {                                                 \
    zorv::factor::candidate_words<ZORV_FK_SPEC(BASE, W, FAMILY, KIND, L, FL, START, RED)>(k, exponent,       \
                                                                                          bit_min_offset, q->w, r->w); \
    return true;                                                                                              \
  }
  ZORV_FACTOR_KERNELS(ZORV_VISIT)
#undef ZORV_VISIT
  return false;
}

bool ZORV_ARITH_RUN_FUNCTION(const char* name, const uint64_t (&k)[8], int n, uint32_t exponent,
                             uint32_t bit_min_offset, words6 (&q)[8], words6 (&r)[8]) {
  uint32_t qw[48] = {}, rw[48] = {};
  bool known = false;
#define ZORV_VISIT(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST)                               \
  if (!known && std::strcmp(name, ZORV_FK_NAME_TEXT(W, FAMILY)) == 0) {                                         \
    zorv::factor::candidate_run_words<ZORV_FK_SPEC(BASE, W, FAMILY, KIND, L, FL, START, RED)>(                  \
        k, n, exponent, bit_min_offset, qw, rw);                                                                \
    known = true;                                                                                               \
  }
  ZORV_FACTOR_KERNELS(ZORV_VISIT)
#undef ZORV_VISIT
  for (int m = 0; m < 8; ++m)
    for (int i = 0; i < 6; ++i) {
      q[m].w[i] = qw[6 * m + i];
      r[m].w[i] = rw[6 * m + i];
    }
  return known;
}

#ifdef ZORV_ARITH_STEP_CHOICE
// (A host without 128-bit products builds this file with 32-bit limbs: no
// three-limb step there.)
bool wide_ops_available() {
#if ZORV_FACTOR_LIMB_BITS == 64 && defined(__x86_64__) && !defined(ZORV_PORTABLE_LIMBS)
  return zorv::factor::cpu_has_bmi2_adx();
#else
  return ZORV_FACTOR_LIMB_BITS == 64;
#endif
}

void use_wide_ops([[maybe_unused]] bool on) {
#if ZORV_FACTOR_LIMB_BITS == 64
  zorv::factor::wide_ops_enabled = on;
#endif
}

// The same for the two-limb step.
bool two_limb_ops_available() {
#if ZORV_FACTOR_LIMB_BITS == 64 && defined(__x86_64__) && !defined(ZORV_PORTABLE_LIMBS)
  return zorv::factor::cpu_has_bmi2_adx();
#else
  return ZORV_FACTOR_LIMB_BITS == 64;
#endif
}

void use_two_limb_ops([[maybe_unused]] bool on) {
#if ZORV_FACTOR_LIMB_BITS == 64
  zorv::factor::two_limb_ops_enabled = on;
#endif
}

// The same for the IFMA step of the two- and three-limb kernels.
bool ifma_ops_available() {
#if ZORV_IFMA_STEP
  return zorv::factor::cpu_has_avx512_ifma();
#else
  return false;
#endif
}

void use_ifma_ops([[maybe_unused]] bool on) {
#if ZORV_IFMA_STEP
  zorv::factor::ifma_ops_enabled = on;
#endif
}
#endif

}  // namespace zorv::test
