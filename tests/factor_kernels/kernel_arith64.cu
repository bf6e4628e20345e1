// The kernels' candidate arithmetic with the CPU device's 64-bit limbs.
#include "device/kernel_lang.h"

#include <cstring>

#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_members.h"
#include "tests/factor_kernels/kernel_arith.h"

#ifndef ZORV_ARITH_FUNCTION
#define ZORV_ARITH_FUNCTION kernel_arith64
#define ZORV_ARITH_PAIR_FUNCTION kernel_arith64_pair
#endif

namespace zorv::test {

bool ZORV_ARITH_FUNCTION(const char* name, uint64_t k, uint32_t exponent, uint32_t bit_min_offset, words6* q,
                         words6* r) {
  using namespace zorv::factor::members;
#define ZORV_VISIT(kernel, kernel_type)                                                        \
  if (std::strcmp(name, #kernel) == 0) {                                               \
    zorv::factor::candidate_words<kernel_type>(k, exponent, bit_min_offset, q->w, r->w);      \
    return true;                                                                        \
  }
  ZORV_MM_KERNEL_MEMBERS(ZORV_VISIT)
  ZORV_GF_KERNEL_MEMBERS(ZORV_VISIT, BASE)
#undef ZORV_VISIT
  return false;
}

bool ZORV_ARITH_PAIR_FUNCTION(const char* name, const uint64_t (&k)[2], uint32_t exponent, uint32_t bit_min_offset,
                              words6 (&q)[2], words6 (&r)[2]) {
  using namespace zorv::factor::members;
  uint32_t qw[12] = {}, rw[12] = {};
  bool known = false;
#define ZORV_VISIT(kernel, kernel_type)                                                          \
  if (!known && std::strcmp(name, #kernel) == 0) {                                       \
    zorv::factor::candidate_pair_words<kernel_type>(k[0], k[1], exponent, bit_min_offset, qw, rw); \
    known = true;                                                                         \
  }
  ZORV_MM_KERNEL_MEMBERS(ZORV_VISIT)
  ZORV_GF_KERNEL_MEMBERS(ZORV_VISIT, BASE)
#undef ZORV_VISIT
  for (int m = 0; m < 2; ++m)
    for (int i = 0; i < 6; ++i) {
      q[m].w[i] = qw[6 * m + i];
      r[m].w[i] = rw[6 * m + i];
    }
  return known;
}

}  // namespace zorv::test
