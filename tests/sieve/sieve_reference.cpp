/*
 * Computes sieve results on the CPU with GMP and plain 64-bit arithmetic. The constructor stores
 * one inverse of 4620*A per sieve prime; first_hit and bits combine it with the residue of q(k) to
 * find the candidates a prime divides. reference_survives divides the full candidate instead and
 * uses no inverse.
 */
#include "tests/sieve/sieve_reference.h"

#include <gmp.h>

#include <cmath>
#include <cstdio>

namespace {

void set_u64(mpz_t z, uint64_t v) {
  // The value goes in as two 32-bit halves because unsigned long has only 32 bits on some
  // platforms.
  mpz_set_ui(z, static_cast<unsigned long>(v >> 32));
  mpz_mul_2exp(z, z, 32);
  mpz_add_ui(z, z, static_cast<unsigned long>(v & 0xffffffffu));
}

// A of q(k) = k*A + 1.
void set_multiplier(mpz_t a, const candidate_form& f) {
  switch (f.kind) {
    case candidate_form::fermat:
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, f.exponent);
      break;
    case candidate_form::double_mersenne:
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, f.exponent);
      mpz_sub_ui(a, a, 1);
      mpz_mul_2exp(a, a, 1);
      break;
    case candidate_form::generic:
      mpz_set_ui(a, f.exponent);
      mpz_mul_2exp(a, a, 1);
      break;
  }
}

void set_candidate(mpz_t q, const candidate_form& f, uint64_t k) {
  mpz_t a;
  mpz_init(a);
  set_multiplier(a, f);
  set_u64(q, k);
  mpz_mul(q, q, a);
  mpz_add_ui(q, q, 1);
  mpz_clear(a);
}

uint64_t pow_mod(uint64_t b, uint64_t e, uint64_t p) {
  uint64_t r = 1;
  b %= p;
  while (e) {
    // Both factors are below p, so the products fit in 64 bits as long as p is below 2^32.
    if (e & 1) r = r * b % p;
    b = b * b % p;
    e >>= 1;
  }
  return r;
}

}  // namespace

std::string candidate_form::name() const {
  const char* prefix = kind == fermat ? "F" : kind == double_mersenne ? "MM" : "E";
  char text[24];
  std::snprintf(text, sizeof text, "%s%u", prefix, exponent);
  return text;
}

std::vector<uint32_t> reference_primes(uint32_t count) {
  // pi(x) > x / ln x; grow the bound until it holds count primes
  uint64_t limit = 64;
  while (limit / std::log(static_cast<double>(limit)) < 1.1 * count) limit *= 2;
  std::vector<bool> composite(limit + 1, false);
  std::vector<uint32_t> primes;
  primes.reserve(count);
  for (uint64_t n = 2; n <= limit && primes.size() < count; ++n) {
    if (composite[n]) continue;
    primes.push_back(static_cast<uint32_t>(n));
    for (uint64_t m = n * n; m <= limit; m += n) composite[m] = true;
  }
  return primes;
}

// primes is held by reference, so the caller's vector must outlive this object.
reference_sieve::reference_sieve(const candidate_form& form, const std::vector<uint32_t>& primes, uint32_t count)
    : form_(form), primes_(primes), count_(count), inverse_(count, 0) {
  mpz_t step;
  mpz_init(step);
  set_multiplier(step, form);
  mpz_mul_ui(step, step, 4620);
  for (uint32_t i = 5; i < count; ++i) {
    const uint32_t p = primes[i];
    const uint64_t s = mpz_fdiv_ui(step, p);
    // 4620 = 4*3*5*7*11 has no factor from 13 up, so s is 0 only when p divides A. Then q(k) is 1
    // mod p for every k, and 0 marks the missing inverse.
    inverse_[i] = s == 0 ? 0 : static_cast<uint32_t>(pow_mod(s, p - 2, p));
  }
  mpz_clear(step);
}

uint32_t reference_sieve::candidate_mod(const void* q, uint32_t p) const {
  return static_cast<uint32_t>(mpz_fdiv_ui(static_cast<const __mpz_struct*>(q), p));
}

uint32_t reference_sieve::first_hit(uint32_t i, uint64_t k) const {
  mpz_t q;
  mpz_init(q);
  set_candidate(q, form_, k);
  const uint64_t p = primes_[i];
  const uint64_t c = candidate_mod(q, static_cast<uint32_t>(p));
  mpz_clear(q);
  // Solves c + j*s = 0 mod p. With p = 13, A = 2 and k = 1: c = 3, s = 10, its inverse is 4, and j
  // = 10*4 mod 13 = 1; indeed q(4621) = 9243 = 13*711.
  return static_cast<uint32_t>((p - c) % p * inverse_[i] % p);
}

std::vector<uint32_t> reference_sieve::bits(uint64_t k, uint32_t nbits) const {
  // Bits past nbits in the last word stay 1.
  std::vector<uint32_t> words((nbits + 31) / 32, 0xffffffffu);
  mpz_t q;
  mpz_init(q);
  set_candidate(q, form_, k);
  for (uint32_t i = 5; i < count_; ++i) {
    const uint64_t p = primes_[i];
    if (inverse_[i] == 0) continue;  // p divides no candidate
    const uint64_t c = candidate_mod(q, static_cast<uint32_t>(p));
    for (uint64_t j = (p - c) % p * inverse_[i] % p; j < nbits; j += p) words[j >> 5] &= ~(1u << (j & 31));
  }
  mpz_clear(q);
  return words;
}

int reference_survives(const candidate_form& form, const std::vector<uint32_t>& primes, uint32_t count, uint64_t k) {
  mpz_t q;
  mpz_init(q);
  set_candidate(q, form, k);
  int survives = 1;
  for (uint32_t i = 5; i < count && survives; ++i)
    if (mpz_divisible_ui_p(q, primes[i])) survives = 0;
  mpz_clear(q);
  return survives;
}
