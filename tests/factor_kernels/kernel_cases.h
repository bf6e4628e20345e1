// Test support for the factor-test kernels: the bit levels at which the
// kernel choice uses each kernel, candidates with known bit patterns at those
// levels, and the independent oracle (GMP) for their residues.
#pragma once

#include <gmp.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/k_bounds.h"
#include "engine/kernel_choice.h"
#include "tests/support/gmp_oracle.h"

namespace zorv::test {

struct words6 {
  uint32_t w[6] = {0, 0, 0, 0, 0, 0};  // least significant first
};

// One candidate of one kernel at one bit level.
struct kernel_case {
  const factor_kernel* kernel;
  uint32_t exponent;  // e, or p
  int bit_level;      // t; bit_min = t - 1
  uint64_t k;
  std::string describe() const;
};

// The bit levels t at which an assignment the work file admits runs the
// kernel (lowest to highest), and the exponents to try at level t.
void kernel_level_range(const factor_kernel* k, int* t_lo, int* t_hi);
std::vector<uint32_t> exponents_for(const factor_kernel* k, int t);

// Candidates of level t with exponent e: the lowest k values (q just above
// 2^(t-1), or for double Mersenne numbers just below it), the highest ones
// (q just below 2^t, k up to 2^64 - 1) and `random_count` random ones.
std::vector<uint64_t> level_candidates(int is_fermat, uint32_t exponent, int t, int edge_count,
                                       int random_count, std::mt19937_64& rng);

// All cases of a kernel: every listed level t, both edge exponents.
std::vector<kernel_case> cases_for(const factor_kernel* k, const std::vector<int>& levels, int edge_count,
                                   int random_count, std::mt19937_64& rng);

// The candidate q of a case, and its residue by the oracle:
// BASE^(2^(e-1)) mod q, or 2^(2^p) mod q.
words6 oracle_candidate(int is_fermat, uint32_t exponent, uint64_t k);
words6 oracle_residue(int is_fermat, uint32_t base, uint32_t exponent, const words6& q);

void to_mpz(mpz_t out, const words6& x);
words6 from_mpz(const mpz_t x);
std::string to_text(const words6& x);
bool operator==(const words6& a, const words6& b);

}  // namespace zorv::test
