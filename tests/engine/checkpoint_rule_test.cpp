// When a bit level writes its checkpoint: after a class with a factor at once,
// otherwise once more than CheckpointDelay whole seconds have passed since the
// last write. The clock is driven by the classes done (each class takes a
// fixed time), and every read of it notes the checkpoint file as it stands, so
// that each write is seen before the next class starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/k_bounds.h"
#include "common/timer.h"
#include "engine/tf.h"
#include "tests/support/device_run_state.h"
#include "tests/support/known_factors.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::known_factor;

run_state* clock_state = nullptr;
int64_t seconds_per_class = 0;
std::string last_text;
std::vector<std::pair<int, int>> writes;  // (last finished class, factors) of each checkpoint seen

// The checkpoint file ends in "...: <class> <factors> <checksum>".
void note_checkpoint() {
  const std::string text = zorv::test::read_file("M31.ckp");
  if (text.empty() || text == last_text) return;
  last_text = text;
  int cls = -1, factors = -1;
  const size_t colon = text.find(':');
  if (colon == std::string::npos || std::sscanf(text.c_str() + colon + 1, "%d %d", &cls, &factors) != 2)
    ADD_FAILURE() << "unreadable checkpoint " << text;
  writes.emplace_back(cls, factors);
}

int clock_reads = 0;
int signal_at_read = 0;  // the read of the clock at which a stop signal arrives, 0 = none

int64_t class_clock() {
  note_checkpoint();
  if (++clock_reads == signal_at_read) clock_state->signal_count.fetch_add(1);
  return clock_state->classes_done * seconds_per_class;
}
int64_t one_per_second() { return 1; }
const timer_counter_source class_clock_source{class_clock, one_per_second};

class CheckpointRule : public testing::Test {
 protected:
  zorv::test::scratch_dir dir;
  zorv::test::working_directory wd{dir.path()};
  run_state* rs = zorv::test::device_run_state();
  known_factor f{};
  std::string out;

  void SetUp() override {
    for (const known_factor& r : zorv::test::load_known_factors())
      if (r.q == "87054709261955177") f = r;
    ASSERT_EQ(f.k, 20269004u);
    rs->is_fermat = 0;
    rs->exponent = 31;
    rs->bit_min = 56;
    rs->bit_max = rs->stage_bit_max = 57;
    rs->verbosity = 0;
    rs->checkpoints = 1;
    rs->stop_after_factor = 0;
    rs->print_mode = 0;
    rs->time_stamp_in_results = 0;
    rs->v5_user_id[0] = rs->computer_id[0] = '\0';
    std::snprintf(rs->assignment_name, sizeof rs->assignment_name, "MM31");
    clock_state = rs;
    last_text.clear();
    writes.clear();
    clock_reads = signal_at_read = 0;
    set_timer_counter_source(&class_clock_source);
  }
  void TearDown() override { set_timer_counter_source(nullptr); }

  int run(uint64_t line_k_min, uint64_t line_k_max) {
    rs->line_k_min = line_k_min;
    rs->line_k_max = line_k_max;
    rs->classes_done = 0;
    testing::internal::CaptureStdout();
    const int r = tf(rs);
    out = testing::internal::GetCapturedStdout();
    return r;
  }

  // The passing classes of the level, in order.
  std::vector<int> passing_classes() const { return passing_classes_of(rs->line_k_min); }
  std::vector<int> passing_classes_of(uint64_t line_k_min) const {
    std::vector<int> classes;
    const uint64_t k_min = std::max(line_k_min, calculate_k_min(0, 31, 56));
    for (int c = 0; c < NUM_CLASSES; ++c)
      if (class_has_candidates(0, 31, k_min, c)) classes.push_back(c);
    return classes;
  }
};

// Classes of 7 s without a factor and CheckpointDelay 30: a checkpoint after
// every fifth class (35 whole seconds exceed 30), counted from the last write.
TEST_F(CheckpointRule, WrittenOnceTheDelayHasPassedSinceTheLastWrite) {
  seconds_per_class = 7;
  rs->checkpoint_delay = 30;
  EXPECT_EQ(run(f.k + 1000, f.k + 2400), 0) << out;
  const std::vector<int> classes = passing_classes();
  ASSERT_EQ(classes.size(), static_cast<size_t>(PASSING_CLASSES));
  // the write after the last class is removed with the file before the clock is read again
  std::vector<std::pair<int, int>> expected;
  for (size_t i = 4; i + 1 < classes.size(); i += 5) expected.emplace_back(classes[i], 0);
  EXPECT_EQ(writes, expected);
}

// A class with a factor forces its checkpoint even when the delay is far off,
// so that a restart after it still counts the factor.
TEST_F(CheckpointRule, WrittenAtOnceAfterAClassWithAFactor) {
  seconds_per_class = 0;
  rs->checkpoint_delay = 3600;
  EXPECT_EQ(run(f.k - 3000, f.k + 500), 1) << out;
  const int factor_class = static_cast<int>((f.k - (f.k - 3000)) % NUM_CLASSES);
  ASSERT_EQ(factor_class, 3000);
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{factor_class, 1}}));
}

// A stop keeps every finished class: wherever the signal arrives, within a
// class or after its checkpoint test and before the next class, the stopped
// level leaves a checkpoint of the last class it finished, even when the
// delay is far off.
TEST_F(CheckpointRule, StoppedLevelHoldsEveryFinishedClass) {
  seconds_per_class = 0;
  rs->checkpoint_delay = 3600;
  const std::vector<int> classes = passing_classes_of(f.k + 1000);
  for (int read = 1; read <= 12; ++read) {
    SCOPED_TRACE(read);
    std::remove("M31.ckp");
    last_text.clear();
    writes.clear();
    clock_reads = 0;
    signal_at_read = read;
    rs->signal_count.store(0);
    EXPECT_EQ(run(f.k + 1000, f.k + 2400), TF_STOPPED) << out;
    const std::string text = zorv::test::read_file("M31.ckp");
    if (rs->classes_done == 0) {
      EXPECT_EQ(text, "");
      continue;
    }
    int cls = -1, factors = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find(':') + 1, "%d %d", &cls, &factors), 2) << text;
    EXPECT_EQ(cls, classes[rs->classes_done - 1]);
    EXPECT_EQ(factors, 0);
  }
  rs->signal_count.store(0);
}

}  // namespace
