// The factor-test kernels as the program launches them (launch_factor_test on
// the CPU device), for every kernel of this base and every double Mersenne
// kernel: residues against GMP at the lowest and highest bit levels that the
// kernel choice gives each kernel and at the levels its flavour's bounds do
// not cover, samples from chunks with random survivors, and the published
// factors of the fixture file.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "factor_kernels/kernel_list.h"
#include "tests/factor_kernels/chunk_rig.h"
#include "tests/support/known_factors.h"
#include "tests/support/seed.h"

namespace zorv::test {
namespace {

const factor_kernel* kernel_at(int index) {
  int count;
  return &factor_kernel_table(&count)[index];
}

std::string kernel_param_name(const ::testing::TestParamInfo<int>& info) { return kernel_at(info.param)->name; }

bool runs_here(const factor_kernel* k) { return k->is_fermat || BASE == 3; }

// The levels to test by launch: both ends of the kernel's range, the levels
// next to them, and for double Mersenne kernels every level (the lowest
// MM31, MM107 and MM127 levels, MM61 and MM89 below the B and C bounds and
// the first candidate of each level, just below 2^bit_min); for BASE 6 also
// the levels where tarnek_barrett89_F32_63gs starts one level lower.
std::vector<int> launch_levels(const factor_kernel* k) {
  int t_lo, t_hi;
  kernel_level_range(k, &t_lo, &t_hi);
  std::set<int> levels{t_lo, t_hi};
  if (t_lo + 1 <= t_hi) levels.insert(t_lo + 1);
  if (t_hi - 1 >= t_lo) levels.insert(t_hi - 1);
  if (!k->is_fermat)
    for (int t = t_lo; t <= t_hi; ++t) levels.insert(t);
  if (BASE == 6 && std::string(k->name) == "tarnek_barrett89_F32_63gs")
    for (int t = 65; t <= 72; ++t) levels.insert(t);
  return {levels.begin(), levels.end()};
}

class KernelLaunch : public ::testing::TestWithParam<int> {};

TEST_P(KernelLaunch, ResiduesAtTheEdgesOfItsLevels) {
  const factor_kernel* k = kernel_at(GetParam());
  if (!runs_here(k)) GTEST_SKIP() << "the double Mersenne kernels are the same in every build";
  const test_seed seed;
  std::mt19937_64 rng(seed.for_case(GetParam()));
  chunk_rig rig(1, 8192);
  for (const kernel_case& c : cases_for(k, launch_levels(k), 3, 2, rng)) {
    words6 q, r;
    rig.single(k, c.exponent, c.bit_level, c.k, &q, &r);
    const words6 want_q = oracle_candidate(k->is_fermat, c.exponent, c.k);
    ASSERT_EQ(to_text(q), to_text(want_q)) << c.describe();
    ASSERT_EQ(to_text(r), to_text(oracle_residue(k->is_fermat, BASE, c.exponent, want_q))) << c.describe();
  }
}

// A chunk of four blocks with random survivors at the highest level: the
// sample is block 0's list entry 256*floor((total-1)/256), and no candidate
// is counted as a factor unless GMP says it is one.
TEST_P(KernelLaunch, SampleAndFactorsOfAChunkWithRandomSurvivors) {
  const factor_kernel* k = kernel_at(GetParam());
  if (!runs_here(k)) GTEST_SKIP() << "the double Mersenne kernels are the same in every build";
  int t_lo, t_hi;
  kernel_level_range(k, &t_lo, &t_hi);
  const uint32_t e = exponents_for(k, t_hi).front();  // the widest k range of the level
  const test_seed seed;
  std::mt19937_64 rng(seed.for_case(GetParam()));
  chunk_rig rig(4, 8192);
  std::bernoulli_distribution survives(0.06);
  for (uint32_t j = 0; j < rig.bits.size() * 32; ++j)
    if (survives(rng)) rig.set_bit(j);
  rig.put_bits();
  rig.clear_count();
  const uint64_t first = calculate_k_min(k->is_fermat, e, t_hi - 1) + 1;
  rig.launch(k, e, t_hi, first, 4, 8192 * 4 / 10);

  const std::vector<uint32_t> list = rig.block_list(0);
  ASSERT_FALSE(list.empty());
  const uint64_t sample_k = first + 4620ull * list[256 * ((list.size() - 1) / 256)];
  const words6 q = oracle_candidate(k->is_fermat, e, sample_k);
  EXPECT_EQ(to_text(rig.verify_candidate()), to_text(q));
  EXPECT_EQ(to_text(rig.verify_residue()), to_text(oracle_residue(k->is_fermat, BASE, e, q)));

  uint32_t factors = 0;
  for (int b = 0; b < 4; ++b)
    for (uint32_t j : rig.block_list(b)) {
      const words6 qc = oracle_candidate(k->is_fermat, e, first + 4620ull * (8192u * b + j));
      const words6 rc = oracle_residue(k->is_fermat, BASE, e, qc);
      words6 q_minus_1 = qc;
      q_minus_1.w[0] ^= 1;
      words6 one, two;
      one.w[0] = 1;
      two.w[0] = 2;
      factors += k->is_fermat ? (rc == one || rc == q_minus_1) : rc == two;
    }
  EXPECT_EQ(rig.result()[0], factors);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelLaunch, ::testing::Range(0, zorv::factor::FACTOR_KERNEL_COUNT), kernel_param_name);

// --- the published factors ---------------------------------------------------

TEST(KnownFactors, FoundCountedAndRecordedByTheKernelOfTheirLevel) {
  const std::vector<known_factor> rows = load_known_factors();
  ASSERT_GE(rows.size(), 15u);
  int tested = 0;
  const test_seed seed;
  std::mt19937_64 rng(seed.value());
  for (const known_factor& f : rows) {
    const int is_fermat = f.fermat;
    if (is_fermat ? f.base != BASE : BASE != 3) continue;
    const factor_kernel* k = choose_factor_kernel(is_fermat, f.n, f.bits);
    SCOPED_TRACE(std::string(k->name) + " q " + f.q);
    chunk_rig rig(3, 8192);

    // the factor as the only survivor: the sample shows it and its residue
    words6 q, r;
    rig.clear_count();
    rig.single(k, f.n, f.bits, f.k, &q, &r);
    EXPECT_EQ(to_text(q), f.q);
    words6 want_r;
    if (!is_fermat) {
      want_r.w[0] = 2;
    } else if (static_cast<uint32_t>(f.m) == f.n - 1) {
      want_r = q;
      want_r.w[0] ^= 1;
    } else {
      want_r.w[0] = 1;
    }
    EXPECT_EQ(to_text(r), to_text(want_r));
    EXPECT_EQ(rig.result()[0], 1u);
    EXPECT_EQ(to_text(rig.record(0)), f.q);

    // among random survivors, in block 1: counted once and recorded
    rig.clear_bits();
    std::bernoulli_distribution survives(0.05);
    for (uint32_t j = 0; j < rig.bits.size() * 32; ++j)
      if (survives(rng)) rig.set_bit(j);
    // block 1 where k allows it (first k >= 0), else an earlier bit
    const uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(8192 + 1234, f.k / 4620));
    rig.set_bit(at);
    rig.put_bits();
    rig.clear_count();
    const uint64_t first = f.k - 4620ull * at;
    rig.launch(k, f.n, f.bits, first, 3, 8192 * 4 / 10);
    EXPECT_EQ(rig.result()[0], 1u);
    EXPECT_EQ(to_text(rig.record(0)), f.q);
    ++tested;
  }
  EXPECT_GE(tested, BASE == 3 ? 3 : 2);
}

}  // namespace
}  // namespace zorv::test
