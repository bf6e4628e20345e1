// GMP as the tests' independent oracle: a GMP integer with automatic clean-up,
// the candidate factor of a k, and the power whose value decides a factor.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <string>

namespace zorv::test {

struct big {
  mpz_t v;
  big() { mpz_init(v); }
  explicit big(const char* decimal) { mpz_init_set_str(v, decimal, 10); }
  explicit big(unsigned long x) { mpz_init_set_ui(v, x); }
  big(const big& o) { mpz_init_set(v, o.v); }
  big& operator=(const big& o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~big() { mpz_clear(v); }
  std::string str() const;
};

// q = k*2^exponent + 1 (generalized Fermat), or 2k(2^exponent - 1) + 1
// (double Mersenne).
big candidate(int is_fermat, uint32_t exponent, uint64_t k);

// c^(2^e) mod q.
big power_of_power(unsigned long c, unsigned long e, const big& q);

}  // namespace zorv::test
