/*
 * Computes candidates and residues with GMP's arbitrary-precision integers, so no intermediate
 * value is cut to a machine word.
 */
#include "tests/support/gmp_oracle.h"

namespace zorv::test {

std::string big::str() const {
  char* s = mpz_get_str(nullptr, 10, v);
  std::string r(s);
  void (*free_fn)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &free_fn);
  // GMP's free function wants the block's size: the digits plus the terminator, 4 bytes for "255".
  free_fn(s, r.size() + 1);
  return r;
}

big candidate(int is_fermat, uint32_t exponent, uint64_t k) {
  big q;
  // Imports k as one native-order word, which keeps all 64 bits even where unsigned long is
  // narrower.
  mpz_import(q.v, 1, -1, sizeof k, 0, 0, &k);
  if (is_fermat) {
    mpz_mul_2exp(q.v, q.v, exponent);
  } else {
    big m;
    mpz_ui_pow_ui(m.v, 2, exponent);
    mpz_sub_ui(m.v, m.v, 1);
    mpz_mul(q.v, q.v, m.v);
    mpz_mul_2exp(q.v, q.v, 1);
  }
  mpz_add_ui(q.v, q.v, 1);
  return q;
}

big power_of_power(unsigned long c, unsigned long e, const big& q) {
  big exponent, r, base(c);
  // exponent starts at zero, so setting bit e makes it 2^e: e = 2 gives 4, and c = 3 gives 81.
  mpz_setbit(exponent.v, e);
  mpz_powm(r.v, base.v, exponent.v, q.v);
  return r;
}

}  // namespace zorv::test
