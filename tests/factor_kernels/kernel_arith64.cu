// The kernels' candidate arithmetic with the CPU device's 64-bit limbs.
#include "device/kernel_lang.h"

#include <cstring>

#include "factor_kernels/factor_test.h"
#include "factor_kernels/kernel_members.h"
#include "tests/factor_kernels/kernel_arith.h"

#ifndef ZORV_ARITH_FUNCTION
#define ZORV_ARITH_FUNCTION kernel_arith64
#endif

namespace zorv::test {

bool ZORV_ARITH_FUNCTION(const char* name, uint64_t k, uint32_t exponent, uint32_t bit_min_offset, words6* q,
                         words6* r) {
  using namespace zorv::factor::members;
#define ZORV_VISIT(kernel, spec)                                                        \
  if (std::strcmp(name, #kernel) == 0) {                                               \
    zorv::factor::candidate_words<spec>(k, exponent, bit_min_offset, q->w, r->w);      \
    return true;                                                                        \
  }
  ZORV_MM_KERNEL_MEMBERS(ZORV_VISIT)
  ZORV_GF_KERNEL_MEMBERS(ZORV_VISIT, BASE)
#undef ZORV_VISIT
  return false;
}

}  // namespace zorv::test
