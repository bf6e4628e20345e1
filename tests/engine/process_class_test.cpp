// One class on the CPU device, called as the bit-level run calls it: a class
// of more than one chunk is worked to its end, and the blocks of every chunk
// enter the class statistics and the status line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/k_bounds.h"
#include "engine/kernel_choice.h"
#include "engine/process_class.h"
#include "tests/support/device_run_state.h"
#include "tests/support/known_factors.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::known_factor;

known_factor fixture_factor(const std::string& q) {
  for (const known_factor& f : zorv::test::load_known_factors())
    if (f.q == q) return f;
  ADD_FAILURE() << "no fixture row for " << q;
  return known_factor{};
}

// With GPUSieveSize 4 a chunk holds 4*2^20 candidates of a class, 4*2^20*4620
// values of k. The MM31 factor with k = 56474845800 (68 bits) lies 4786819
// candidates after the first k of its class (class 3636 of bit level 68):
// 592515 candidates into the second chunk.
TEST(ProcessClass, FindsAFactorInTheSecondChunkOfAClass) {
  const known_factor f = fixture_factor("242557615644693265201");
  ASSERT_EQ(f.k, 56474845800u);
  zorv::test::scratch_dir dir;
  zorv::test::working_directory wd(dir.path());
  run_state* rs = zorv::test::device_run_state();
  rs->is_fermat = 0;
  rs->exponent = 31;
  rs->bit_min = 67;
  rs->bit_max = rs->stage_bit_max = 68;
  rs->verbosity = 1;
  rs->print_mode = 0;
  rs->stop_after_factor = 0;
  rs->time_stamp_in_results = 0;
  rs->v5_user_id[0] = rs->computer_id[0] = '\0';
  rs->header_countdown = 20;
  rs->current_class = 3636;
  std::snprintf(rs->assignment_name, sizeof rs->assignment_name, "MM31");
  std::snprintf(rs->kernel_name, sizeof rs->kernel_name, "%s", choose_factor_kernel(0, 31, 68)->name);
  std::snprintf(rs->progress_format, sizeof rs->progress_format, "%%C|%%n|");
  ASSERT_EQ(rs->sieve_size, 4 << 20);
  ASSERT_EQ(rs->sieve_process_size, 8192);

  const uint64_t k_min = calculate_k_min(0, 31, 67);
  ASSERT_EQ(k_min, 34359738384u);
  const uint64_t k_first = k_min + 3636;
  ASSERT_EQ((f.k - k_first) / 4620, 4194304u + 592515u);
  ASSERT_EQ((f.k - k_first) % 4620, 0u);
  const uint64_t k_max = f.k + 100 * 4620;

  testing::internal::CaptureStdout();
  const int count = process_class(k_first, k_max, rs);
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_EQ(count, 1) << out;
  EXPECT_NE(out.find("MM31 has a factor: 242557615644693265201\n"), std::string::npos) << out;
  // a full chunk of 4*2^20 / 8192 = 512 blocks, then 592616 candidates in
  // 73 blocks: 585 blocks of 8192 raw candidates
  EXPECT_EQ(rs->class_blocks, 512 + 73);
  EXPECT_NE(out.find("3636|  4.79M|\n"), std::string::npos) << out;
}

}  // namespace
