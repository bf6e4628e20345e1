// Helpers of the report tests: conversions between mp_number / result-buffer
// words and GMP integers. The console capture, the child process, the seed and
// the GMP oracle they use are those of tests/support.
#pragma once

#include <gmp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/support/capture.h"
#include "tests/support/gmp_oracle.h"
#include "tests/support/seed.h"

namespace zorv::test {

// The value of count-and-limbs words (an mp_number).
inline big big_of_limbs(const uint32_t* x) {
  big r;
  mpz_import(r.v, x[0], -1, sizeof(uint32_t), 0, 0, x + 1);
  return r;
}

// Words least significant first, exactly `count` of them (the value must fit).
inline void words_of_big(const big& b, uint32_t* words, size_t count) {
  if (mpz_sgn(b.v) < 0 || mpz_sizeinbase(b.v, 2) > 32 * count) std::abort();
  for (size_t i = 0; i < count; ++i) words[i] = 0;
  size_t written = 0;
  mpz_export(words, &written, -1, sizeof(uint32_t), 0, 0, b.v);
}

// Stores v at words[first .. first+5] the way the result buffer holds its
// numbers: most significant word first.
inline void store_result_number(uint32_t* words, int first, const big& v) {
  uint32_t w[6];
  words_of_big(v, w, 6);
  for (int i = 0; i < 6; ++i) words[first + i] = w[5 - i];
}

}  // namespace zorv::test
