/*
 * Builds test candidates for a factor kernel and computes the expected q and residue with GMP.
 * kernel_level_range gives the levels that fall to a kernel; cases_for combines each level passed
 * to it with the exponents from exponents_for and the k values from level_candidates. Numbers
 * cross between words6 and GMP through to_mpz and from_mpz.
 */
#include "tests/factor_kernels/kernel_cases.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zorv::test {

namespace {

// The bit levels that the work file admits per family.
void family_levels(const factor_kernel* k, int* lo, int* hi) {
  struct row {
    const char* family;
    int lo, hi;
  };
  static const row rows[] = {
      {"F0_31", 65, 95},    {"F32_63", 65, 127},  {"F64_95", 97, 159}, {"F96_127", 129, 183},
      {"F128_159", 161, 188}, {"M31", 52, 95},      {"M61", 82, 125},    {"M89", 110, 153},
      {"M107", 128, 171},   {"M127", 148, 188},
  };
  for (const row& r : rows)
    if (std::strcmp(r.family, k->family) == 0) {
      *lo = r.lo;
      *hi = r.hi;
      return;
    }
  *lo = *hi = 0;
}

// Reads the exponents out of the family name: M31 gives 31 for both ends, F32_63 gives 32 to 63,
// and F0_31 gives 23 to 31 because the lower end is raised to at least 23.
void family_exponents(const factor_kernel* k, uint32_t* lo, uint32_t* hi) {
  if (!k->is_fermat) {
    std::sscanf(k->family, "M%u", lo);
    *hi = *lo;
    return;
  }
  unsigned a = 0, b = 0;
  std::sscanf(k->family, "F%u_%u", &a, &b);
  *lo = std::max(a, 23u);
  *hi = b;
}

}  // namespace

std::string kernel_case::describe() const {
  char text[160];
  std::snprintf(text, sizeof text, "%s exponent %u bit level %d k %llu", kernel->name, exponent, bit_level,
                static_cast<unsigned long long>(k));
  return text;
}

void kernel_level_range(const factor_kernel* k, int* t_lo, int* t_hi) {
  int fam_lo, fam_hi;
  family_levels(k, &fam_lo, &fam_hi);
  int count;
  const factor_kernel* table = factor_kernel_table(&count);
  // Earlier rows of the same family take the lower levels, so after a limit of 89 this kernel
  // starts at 90. That needs k to point into the table and a family's rows to ascend by limit.
  int lowest = fam_lo;
  for (int i = 0; i < count; ++i) {
    if (&table[i] == k) break;
    if (std::strcmp(table[i].family, k->family) == 0) lowest = table[i].highest_bit_level + 1;
  }
  *t_lo = std::max(lowest, fam_lo);
  *t_hi = std::min(k->highest_bit_level, fam_hi);
}

std::vector<uint32_t> exponents_for(const factor_kernel* k, int t) {
  uint32_t lo, hi;
  family_exponents(k, &lo, &hi);
  if (!k->is_fermat) return {lo};
  // 1 <= k < 2^64: t - 64 <= e <= t - 1
  const int e_lo = std::max<int>(static_cast<int>(lo), t - 64);
  // F32_63 at t = 97 gives 33 and 63. F0_31 at t = 95 has 31 at both ends and lists it once; at t
  // = 96 the lower end is 32 and the list is empty.
  const int e_hi = std::min<int>(static_cast<int>(hi), t - 1);
  std::vector<uint32_t> r;
  if (e_lo <= e_hi) r.push_back(static_cast<uint32_t>(e_lo));
  if (e_hi > e_lo) r.push_back(static_cast<uint32_t>(e_hi));
  return r;
}

std::vector<uint64_t> level_candidates(int is_fermat, uint32_t exponent, int t, int edge_count,
                                       int random_count, std::mt19937_64& rng) {
  const uint64_t k_lo = calculate_k_min(is_fermat, exponent, t - 1);
  const uint64_t k_hi = calculate_k_max(is_fermat, exponent, t);
  std::vector<uint64_t> r;
  // In a narrow range the two ends cross and repeat values: k from 10 to 11 with edge_count 2
  // gives 10, 11, 11, 10.
  for (int i = 0; i < edge_count; ++i) {
    if (k_lo + i <= k_hi) r.push_back(k_lo + i);
    if (k_hi - i >= k_lo) r.push_back(k_hi - i);
  }
  std::uniform_int_distribution<uint64_t> any(k_lo, k_hi);
  for (int i = 0; i < random_count; ++i) r.push_back(any(rng));
  return r;
}

std::vector<kernel_case> cases_for(const factor_kernel* k, const std::vector<int>& levels, int edge_count,
                                   int random_count, std::mt19937_64& rng) {
  std::vector<kernel_case> r;
  for (int t : levels)
    for (uint32_t e : exponents_for(k, t))
      for (uint64_t kv : level_candidates(k->is_fermat, e, t, edge_count, random_count, rng))
        r.push_back(kernel_case{k, e, t, kv});
  return r;
}

void to_mpz(mpz_t out, const words6& x) { mpz_import(out, 6, -1, sizeof(uint32_t), 0, 0, x.w); }

words6 from_mpz(const mpz_t x) {
  words6 r;
  size_t count = 0;
  // A value above 192 bits comes back as zero, since the export would write past the six words.
  // Words that a shorter value leaves untouched keep their initial zero.
  if (mpz_sizeinbase(x, 2) <= 192) mpz_export(r.w, &count, -1, sizeof(uint32_t), 0, 0, x);
  return r;
}

std::string to_text(const words6& x) {
  mpz_t v;
  mpz_init(v);
  to_mpz(v, x);
  char* s = mpz_get_str(nullptr, 10, v);
  std::string r = s;
  void (*free_fn)(void*, size_t);
  mp_get_memory_functions(nullptr, nullptr, &free_fn);
  free_fn(s, std::strlen(s) + 1);
  mpz_clear(v);
  return r;
}

bool operator==(const words6& a, const words6& b) { return std::memcmp(a.w, b.w, sizeof a.w) == 0; }

words6 oracle_candidate(int is_fermat, uint32_t exponent, uint64_t k) {
  return from_mpz(candidate(is_fermat, exponent, k).v);
}

words6 oracle_residue(int is_fermat, uint32_t base, uint32_t exponent, const words6& qw) {
  big q;
  to_mpz(q.v, qw);
  return from_mpz(power_of_power(is_fermat ? base : 2, is_fermat ? exponent - 1 : exponent, q).v);
}

}  // namespace zorv::test
