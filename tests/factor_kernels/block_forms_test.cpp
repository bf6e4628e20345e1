// A factor-test block in the form a GPU runs it (each thread its part of the
// list and a run of candidates) and in the CPU device's form (one thread does
// the block, the candidates in list order): the same factor count, the same
// factors, the same sample, for survivor sets that fill the list in one pass
// or in several, over one or two blocks, and for every bit of the largest
// block; the CPU device's form with each block whole and cut into parts.
// The planted factor and the sample are checked against GMP too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "factor_kernels/factor_launch.h"
#include "factor_kernels/result_buffer.h"
#include "tests/factor_kernels/block_forms_kernel.h"
#include "tests/factor_kernels/chunk_rig.h"
#include "tests/support/device_kind.h"
#include "tests/support/seed.h"

namespace zorv::test {
namespace {

// MM31's published factor: k = 20269004 at bit level 57.
constexpr uint64_t MM31_FACTOR_K = 20269004;
constexpr const char* MM31_FACTOR_Q = "87054709261955177";

struct outcome {
  uint32_t count;
  std::vector<std::string> factors;  // sorted: two factors of a block may come in either order
  std::string sample_q, sample_r;
};

// One launch as launch_factor_test makes it, with each block in `parts` parts.
outcome launch_and_read(chunk_rig& rig, const factor_kernel* k, uint32_t exponent, int level, uint64_t first,
                        size_t list_bytes, unsigned parts) {
  std::vector<uint32_t> zero(RES_WORDS, 0u);
  rig.put_result(zero);
  factor::factor_launch a{};
  a.blocks = static_cast<unsigned>(rig.blocks);
  a.parts = parts;
  a.shared_bytes = list_bytes;
  a.exponent = exponent;
  a.chunk_first_k = first;
  a.candidate_bits = reinterpret_cast<const uint32_t*>(rig.rs.d_candidate_bits);
  a.block_bits = static_cast<uint32_t>(rig.block_bits);
  a.result_buffer = rig.rs.d_RES;
  a.bit_min_offset = k->takes_bit_min_offset ? kernel_bit_min_offset(k, level - 1) : 0;
  EXPECT_EQ(k->launch(a), 0);
  cudaThreadSynchronize();
  outcome o;
  o.count = rig.result()[RES_FACTOR_COUNT];
  for (uint32_t i = 0; i < o.count && i < static_cast<uint32_t>(RES_FACTOR_RECORDS); ++i)
    o.factors.push_back(to_text(rig.record(static_cast<int>(i))));
  std::sort(o.factors.begin(), o.factors.end());
  o.sample_q = to_text(rig.verify_candidate());
  o.sample_r = to_text(rig.verify_residue());
  return o;
}

struct form_case {
  const char* what;
  int is_fermat;
  uint32_t exponent;
  int level;
  int blocks, block_bits;
  uint32_t survivors;  // random ones among bits [from, to) of every block; ~0u: all of them
  uint32_t from, to;
  bool plant_mm31_factor;  // bit 755 of block 0 is MM31's factor (first k set for it)
  size_t list_bytes;
};

const form_case CASES[] = {
    {"MM31, one pass", 0, 31, 57, 1, 8192, 3000, 0, 3631, true, 7208},
    {"MM31, passes of 500 entries", 0, 31, 57, 1, 8192, 3000, 0, 3631, true, 1000},
    {"MM31, passes of 256 entries", 0, 31, 57, 1, 8192, 3000, 0, 3631, true, 512},
    {"MM31, a few survivors", 0, 31, 57, 1, 8192, 5, 0, 3631, true, 7208},
    // the list's last entry (thread 0's last) is the factor: alone in its
    // group of four, or the last entry of a full pass of 500
    {"MM31, the factor last", 0, 31, 57, 1, 8192, 2000, 756, 3631, true, 7208},
    {"MM31, the factor last of a full pass", 0, 31, 57, 1, 8192, 1999, 756, 3631, true, 1000},
    {"MM31, two large blocks", 0, 31, 80, 2, 65536, 9000, 0, 65536, false, 40000},
    {"MM31, every bit of the largest block", 0, 31, 89, 1, 65536, ~0u, 0, 65536, false, 40000},
    {"GF e 100, two blocks", 1, 100, 141, 2, 8192, 1400, 0, 8192, false, 7208},
    {"GF e 100, passes of 300 entries", 1, 100, 141, 2, 8192, 1401, 0, 8192, false, 600},
};

TEST(FactorBlockForms, ThreadsFormAndOneThreadFormAgree) {
  const test_seed seed;
  for (const form_case& c : CASES) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(seed.for_case(static_cast<uint64_t>(&c - CASES)));
    chunk_rig rig(c.blocks, c.block_bits);
    rig.clear_bits();
    for (int b = 0; b < c.blocks; ++b) {
      const uint32_t base = static_cast<uint32_t>(b * c.block_bits);
      if (c.survivors == ~0u) {
        for (uint32_t j = c.from; j < c.to; ++j) rig.set_bit(base + j);
        continue;
      }
      std::vector<uint32_t> all;
      for (uint32_t j = c.from; j < c.to; ++j) all.push_back(j);
      ASSERT_LE(c.survivors, all.size());
      std::shuffle(all.begin(), all.end(), rng);
      for (uint32_t i = 0; i < c.survivors; ++i) rig.set_bit(base + all[i]);
    }
    uint64_t first = calculate_k_min(c.is_fermat, c.exponent, c.level - 1) + 4620ull * 1000;
    if (c.plant_mm31_factor) {
      first = MM31_FACTOR_K - 4620ull * 755;  // candidates 0..3630 lie in bit level 57
      rig.set_bit(755);
    }
    rig.put_bits();

    const factor_kernel* kernel = choose_factor_kernel(c.is_fermat, c.exponent, c.level);
    factor_kernel threads_form = *kernel;
    if (c.is_fermat) {
      threads_form.launch = &factor::launch_factor_kernel<ZORV_KERNEL(gf_152_by_threads)>;
      ASSERT_STREQ(kernel->name, "tarnek_barrett152_F96_127gs");
    } else {
      threads_form.launch = &factor::launch_factor_kernel<ZORV_KERNEL(mm31_89_by_threads)>;
      ASSERT_STREQ(kernel->name, "tarnek_barrett89_M31gs");
    }

    const outcome by_threads = launch_and_read(rig, &threads_form, c.exponent, c.level, first, c.list_bytes, 1);
    outcome own;
    // the CPU device's form, each block whole and in parts (more parts than
    // survivors too); a GPU runs its blocks whole
    const std::vector<unsigned> part_counts = ON_GPU ? std::vector<unsigned>{1u} : std::vector<unsigned>{1u, 2u, 3u, 16u};
    for (unsigned parts : part_counts) {
      SCOPED_TRACE(testing::Message() << parts << " parts");
      own = launch_and_read(rig, kernel, c.exponent, c.level, first, c.list_bytes, parts);
      EXPECT_EQ(own.count, by_threads.count);
      EXPECT_EQ(own.factors, by_threads.factors);
      EXPECT_EQ(own.sample_q, by_threads.sample_q);
      EXPECT_EQ(own.sample_r, by_threads.sample_r);
    }

    if (c.plant_mm31_factor) {
      EXPECT_EQ(own.count, 1u);
      EXPECT_EQ(own.factors, std::vector<std::string>{MM31_FACTOR_Q});
    }
    // the sample: block 0's list entry 256*floor((total-1)/256)
    const std::vector<uint32_t> list = rig.block_list(0);
    ASSERT_FALSE(list.empty());
    const words6 q = oracle_candidate(c.is_fermat, c.exponent, first + 4620ull * list[256 * ((list.size() - 1) / 256)]);
    EXPECT_EQ(own.sample_q, to_text(q));
    EXPECT_EQ(own.sample_r, to_text(oracle_residue(c.is_fermat, c.is_fermat ? BASE : 2, c.exponent, q)));
  }
}

}  // namespace
}  // namespace zorv::test
