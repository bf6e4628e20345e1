// The candidate arithmetic of every kernel of this base, with both limb
// sizes (the 64-bit limbs by both squaring steps), against GMP on many
// candidates: every bit level at which the kernel
// is chosen, the lowest and highest candidates of each level, random ones,
// and the candidates within 2^(W-12) of 2^W of the width-32L kernels.
#include <gtest/gtest.h>

#include <random>

#include "factor_kernels/kernel_list.h"
#include "tests/factor_kernels/kernel_arith.h"
#include "tests/support/seed.h"

namespace zorv::test {
namespace {

using arith_fn = bool (*)(const char*, uint64_t, uint32_t, uint32_t, words6*, words6*);
using run_fn = bool (*)(const char*, const uint64_t (&)[8], int, uint32_t, uint32_t, words6 (&)[8], words6 (&)[8]);

void check_kernel(const factor_kernel* k, arith_fn arith, run_fn run, const char* limbs, std::mt19937_64& rng,
                  int* checked) {
  int t_lo, t_hi;
  kernel_level_range(k, &t_lo, &t_hi);
  ASSERT_LE(t_lo, t_hi) << k->name;
  std::vector<int> levels;
  for (int t = t_lo; t <= t_hi; ++t) levels.push_back(t);
  std::vector<kernel_case> cases = cases_for(k, levels, 3, 6, rng);
  // q just below 2^W for the kernels of W = 32L: k near 2^64 at e = W - 64
  if (k->is_fermat && k->width % 32 == 0 && t_hi == k->width) {
    for (uint32_t e : exponents_for(k, k->width)) {
      if (e != static_cast<uint32_t>(k->width - 64)) continue;
      std::uniform_int_distribution<uint64_t> top(~uint64_t{0} - (uint64_t{1} << 52), ~uint64_t{0});
      for (int i = 0; i < 3000; ++i) cases.push_back(kernel_case{k, e, k->width, top(rng)});
    }
  }
  for (const kernel_case& c : cases) {
    words6 q, r;
    const uint32_t offset = k->takes_bit_min_offset ? kernel_bit_min_offset(k, c.bit_level - 1) : 0;
    ASSERT_TRUE(arith(k->name, c.k, c.exponent, offset, &q, &r)) << k->name;
    const words6 want_q = oracle_candidate(k->is_fermat, c.exponent, c.k);
    ASSERT_EQ(to_text(q), to_text(want_q)) << limbs << " " << c.describe();
    const words6 want_r = oracle_residue(k->is_fermat, BASE, c.exponent, want_q);
    ASSERT_EQ(to_text(r), to_text(want_r)) << limbs << " " << c.describe() << " q " << to_text(q);
    ++*checked;
  }
  // Runs of one to eight candidates at once, as a thread of a launch on the
  // CPU device takes them: from each case, the next cases of its level, a run
  // of 1 + i % 8 (so every two neighbours share a run). They include a
  // level's lowest candidate (a path of its own in the double Mersenne
  // kernels) beside random ones, and every way a run splits into groups.
  for (size_t i = 0; i < cases.size(); ++i) {
    const kernel_case& c0 = cases[i];
    int n = 1;
    while (n < 1 + static_cast<int>(i % 8) && i + n < cases.size() && cases[i + n].exponent == c0.exponent &&
           cases[i + n].bit_level == c0.bit_level)
      ++n;
    const uint32_t offset = k->takes_bit_min_offset ? kernel_bit_min_offset(k, c0.bit_level - 1) : 0;
    uint64_t ks[8] = {};
    for (int m = 0; m < n; ++m) ks[m] = cases[i + m].k;
    words6 q[8], r[8];
    ASSERT_TRUE(run(k->name, ks, n, c0.exponent, offset, q, r)) << k->name;
    for (int m = 0; m < n; ++m) {
      const kernel_case& c = cases[i + m];
      const words6 want_q = oracle_candidate(k->is_fermat, c.exponent, c.k);
      ASSERT_EQ(to_text(q[m]), to_text(want_q)) << limbs << " run of " << n << " " << c.describe();
      const words6 want_r = oracle_residue(k->is_fermat, BASE, c.exponent, want_q);
      ASSERT_EQ(to_text(r[m]), to_text(want_r))
          << limbs << " run of " << n << " " << c.describe() << " q " << to_text(q[m]);
    }
    ++*checked;
  }
}

class ResidueArithmetic : public ::testing::TestWithParam<int> {};

TEST_P(ResidueArithmetic, EveryKernelEveryLevelBothLimbSizes) {
  int count;
  const factor_kernel* table = factor_kernel_table(&count);
  const factor_kernel* k = &table[GetParam()];
  if (!k->is_fermat && BASE != 3) GTEST_SKIP() << "the double Mersenne kernels are the same in every build";
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.for_case(GetParam()));
  int checked = 0;
  // the 64-bit limbs by every squaring step: the eight-candidate IFMA one of
  // the two- and three-limb kernels, and those of the three- and the
  // two-limb kernels (where this host has their instructions), and the
  // general one
  if (ifma_ops_available()) {
    use_ifma_ops(true);
    check_kernel(k, kernel_arith64, kernel_arith64_run, "64-bit limbs, IFMA step", rng, &checked);
  }
  use_ifma_ops(false);
  if (wide_ops_available() && two_limb_ops_available()) {
    use_wide_ops(true);
    use_two_limb_ops(true);
    check_kernel(k, kernel_arith64, kernel_arith64_run, "64-bit limbs, three- or two-limb step", rng, &checked);
  }
  use_wide_ops(false);
  use_two_limb_ops(false);
  check_kernel(k, kernel_arith64, kernel_arith64_run, "64-bit limbs, general step", rng, &checked);
  use_wide_ops(wide_ops_available());
  use_two_limb_ops(two_limb_ops_available());
  use_ifma_ops(ifma_ops_available());
  check_kernel(k, kernel_arith32, kernel_arith32_run, "32-bit limbs", rng, &checked);
  EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ResidueArithmetic, ::testing::Range(0, zorv::factor::FACTOR_KERNEL_COUNT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           int count;
                           return std::string(factor_kernel_table(&count)[info.param].name);
                         });

}  // namespace
}  // namespace zorv::test
