// An independent model of what the GPU sieve must compute: the primes by a
// plain sieve of Eratosthenes, candidate residues with GMP, step inverses by
// Fermat's little theorem, and the expected candidate_bits of a chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Candidates q(k) = k*A + 1 of one assignment: A = 2^e for k*2^e+1
// (generalized Fermat), A = 2*(2^p - 1) for MM_p, A = 2*E for the generic
// candidates 2k*E+1.
struct candidate_form {
  enum kind_t { fermat, double_mersenne, generic } kind;
  uint32_t exponent;
  std::string name() const;
};

// The first count primes (2, 3, 5, ...).
std::vector<uint32_t> reference_primes(uint32_t count);

class reference_sieve {
 public:
  // Sieve primes are primes[5] .. primes[count - 1].
  reference_sieve(const candidate_form& form, const std::vector<uint32_t>& primes, uint32_t count);

  // The smallest j >= 0 for which primes[i] divides q(k + 4620*j).
  uint32_t first_hit(uint32_t i, uint64_t k) const;
  // (4620*A mod p)^-1 mod p for p = primes[i].
  uint32_t step_inverse(uint32_t i) const { return inverse_[i]; }
  // The expected candidate_bits words of a chunk of nbits bits from k on:
  // bit j is 1 when no sieve prime divides q(k + 4620*j).
  std::vector<uint32_t> bits(uint64_t k, uint32_t nbits) const;

 private:
  uint32_t candidate_mod(const void* q, uint32_t p) const;
  candidate_form form_;
  const std::vector<uint32_t>& primes_;
  uint32_t count_;
  std::vector<uint32_t> inverse_;
};

// 1 when no sieve prime (primes[5..count-1]) divides q(k), tested directly on
// the full candidate.
int reference_survives(const candidate_form& form, const std::vector<uint32_t>& primes, uint32_t count, uint64_t k);
