// Whole bit levels on the CPU device: the known factors of the fixtures are
// found and reported, checkpoints restart a level, and the early ends of a
// level (StopAfterFactor 2, the test mode, a CUDA error) behave as they must.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "common/k_bounds.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "engine/tf.h"
#include "engine/tf_time.h"
#include "files/checkpoint.h"
#include "tests/support/known_factors.h"
#include "tests/support/device_kind.h"
#include "tests/support/device_run_state.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::known_factor;
using zorv::test::scratch_dir;
using zorv::test::working_directory;

struct level {
  int is_fermat;
  uint32_t exponent;
  int bits;             // the level's upper bit level
  uint64_t line_k_min;  // 0: none
  uint64_t line_k_max;
};

// Members are built top to bottom and destroyed in reverse, so wd enters the scratch directory
// once it exists and leaves it before dir goes away. Keep dir declared first.
class TfLevel : public testing::Test {
 protected:
  scratch_dir dir;
  working_directory wd{dir.path()};
  run_state* rs = zorv::test::device_run_state();
  std::string out;

  // Puts back the settings that single tests change, such as verbosity 88 and stop_after_factor 2.
  // It does not touch signal_count, so a test that raises it must clear it itself.
  void SetUp() override {
    rs->verbosity = 1;
    rs->checkpoints = 1;
    rs->checkpoint_delay = 30;
    rs->stop_after_factor = 0;
    rs->print_mode = 0;
    rs->time_stamp_in_results = 0;
    rs->v5_user_id[0] = rs->computer_id[0] = '\0';
  }

  // Copies the level into rs, runs tf() with stdout captured and returns its result: a factor
  // count or one of the TF_ codes. Each call replaces out, so check the text before the next run.
  int run(const level& l) {
    rs->is_fermat = l.is_fermat;
    rs->exponent = l.exponent;
    rs->bit_min = l.bits - 1;
    rs->bit_max = l.bits;
    rs->stage_bit_max = l.bits;
    rs->line_k_min = l.line_k_min;
    rs->line_k_max = l.line_k_max;
    std::snprintf(rs->assignment_name, sizeof rs->assignment_name, l.is_fermat ? "k*2^%u+1" : "MM%u", l.exponent);
    testing::internal::CaptureStdout();
    const int r = tf(rs);
    out = testing::internal::GetCapturedStdout();
    return r;
  }

  std::string kernel(const level& l) const {
    return choose_factor_kernel(l.is_fermat, l.exponent, l.bits)->name;
  }
  static std::string range(uint64_t low, uint64_t high, int bits) {
    return "k range: " + std::to_string(low) + " to " + std::to_string(high) + " (" + std::to_string(bits) +
           "-bit factors)";
  }
  // A window of k limits inside the level is the level's range.
  static std::string range(const level& l) { return range(l.line_k_min, l.line_k_max, l.bits); }
  std::string tag(const level& l) const {
    return "[zorv-tiq" + std::to_string(BASE) + " 0.26 " + kernel(l) + "]";
  }
  // Factor lines name the number that is divided, while start and result lines use the assignment
  // name. The two agree for MM numbers, but a Fermat factor reads GF(m,base) here and k*2^n+1
  // there.
  static std::string factor_name(const known_factor& f) {
    return f.fermat ? "GF(" + std::to_string(f.m) + "," + std::to_string(f.base) + ")" : "MM" + std::to_string(f.n);
  }
  // The k bounds of the fixtures' bit levels.
  static k_range level_bounds(const known_factor& f) {
    struct stated_level {
      bool fermat;
      uint32_t n;
      int bits;
      uint64_t low, high;
    };
    // Bounds are written out as numbers so that the expected range text does not depend on
    // calculate_k_min and calculate_k_max. For n = 127 and 130 bits, 2^129 <= k*2^127+1 < 2^130
    // gives k from 4 to 7.
    static const stated_level levels[] = {
        {true, 127, 130, 4, 7}, {true, 157, 170, 4096, 8191}, {true, 63, 81, 131072, 262143},
        {true, 149, 161, 2048, 4095}, {true, 157, 176, 262144, 524287}, {true, 83, 105, 2097152, 4194303},
        {true, 94, 115, 1048576, 2097151}, {true, 57, 73, 32768, 65535}, {true, 57, 70, 4096, 8191},
        {true, 60, 71, 1024, 2047}, {false, 31, 57, 16777216, 33554431}, {false, 31, 68, 34359738384u, 68719476767u},
    };
    // The bit level must match too, since n = 57 has one row for 70 bits and one for 73.
    for (const stated_level& l : levels)
      if (l.fermat == f.fermat && l.n == f.n && l.bits == f.bits) return {l.low, l.high};
    ADD_FAILURE() << "no stated bounds for the level of k = " << f.k;
    // ADD_FAILURE does not end the test, so a value is still needed; the full 64-bit range leaves
    // the limits in window() unclamped.
    return {0, ~uint64_t{0}};
  }
  // A k window around the factor inside its level, or the whole (tiny) level for small k.
  static level around(const known_factor& f, uint64_t below = 700, uint64_t above = 700) {
    // The threshold also keeps f.k - below from wrapping: the largest distance used here is 3000,
    // which leaves at least 1000. range_around() and windowed_factor() rely on the same 4000, so
    // change all three together.
    if (f.k < 4000) return level{f.fermat ? 1 : 0, f.n, f.bits, 0, 0};
    return window(f, f.k - below, f.k + above);
  }
  static level window(const known_factor& f, uint64_t low, uint64_t high) {
    // Clamping to the level's own bounds makes line_k_min and line_k_max the true ends of the
    // search, which range(l) and class_of() take for granted.
    const k_range b = level_bounds(f);
    return level{f.fermat ? 1 : 0, f.n, f.bits, std::max(low, b.low), std::min(high, b.high)};
  }
  // The k range text of around(f).
  static std::string range_around(const known_factor& f) {
    if (f.k >= 4000) return range(around(f));
    // Here around(f) carries the limits 0 and 0, meaning none, so the printed range has to come
    // from the stated bounds instead.
    const k_range b = level_bounds(f);
    return range(b.low, b.high, f.bits);
  }
  // The class that holds the factor's k in a level with a k window.
  static int class_of(const known_factor& f, const level& l) {
    // Classes are counted from the first k of the search, so this holds only when line_k_min is
    // that k. A factor 3000 above the window's start is in class 3000; with line_k_min 0 the
    // answer would be meaningless.
    return static_cast<int>((f.k - l.line_k_min) % NUM_CLASSES);
  }
};

TEST_F(TfLevel, FindsEveryKnownFactorOfItsBase) {
  for (const known_factor& f : zorv::test::known_factors_for_base(BASE)) {
    SCOPED_TRACE(factor_name(f) + " k=" + std::to_string(f.k));
    const level l = around(f);
    // The whole file is compared below, so it must hold nothing from the factor before.
    std::remove("results.txt");
    const int r = run(l);
    ASSERT_EQ(r, 1) << out;
    EXPECT_NE(out.find("Starting trial factoring of " + std::string(rs->assignment_name) + " in " + range_around(f) +
                       "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Using GPU kernel \"" + kernel(l) + "\"\n"), std::string::npos);
    EXPECT_NE(out.find(factor_name(f) + " has a factor: " + f.q + "\n"), std::string::npos) << out;
    const std::string result =
        "found 1 factor for " + std::string(rs->assignment_name) + " in " + range_around(f) + " " + tag(l);
    EXPECT_NE(out.find(result + "\n"), std::string::npos) << out;
    // An exact match of the file: the factor line with its bit range and kernel, then the same
    // result line as on stdout, and nothing else.
    EXPECT_EQ(dir.read("results.txt"),
              factor_name(f) + " has a factor: " + f.q + " [TF:" + std::to_string(l.bits - 1) + ":" +
                  std::to_string(l.bits) + ":zorv-tiq" + std::to_string(BASE) + " 0.26 " + kernel(l) + "]\n" + result +
                  "\n");
    // A window of at most 1401 values of k cannot reach all 4620 classes, yet passing classes
    // without a k in the window count as done too.
    EXPECT_EQ(rs->classes_done, PASSING_CLASSES);
    EXPECT_FALSE(dir.exists(f.fermat ? "F" + std::to_string(f.n) + ".ckp" : "M" + std::to_string(f.n) + ".ckp"));
  }
}

// The largest known factor of the base with a k big enough for a k window.
known_factor windowed_factor() {
  // Each matching row replaces the one before, so the last Fermat row with k >= 4000 in fixture
  // order is returned. Callers depend on it being Fermat: they look for "F" checkpoint files and
  // pass 1 to class_has_candidates. Without a match the factor stays all zero.
  known_factor best{};
  for (const known_factor& f : zorv::test::known_factors_for_base(BASE))
    if (f.k >= 4000 && f.fermat) best = f;
  return best;
}

TEST_F(TfLevel, NoFactorLine) {
  const known_factor f = windowed_factor();
  // The window starts 1000 above the known factor, which therefore lies outside it.
  const level l = window(f, f.k + 1000, f.k + 2400);
  EXPECT_EQ(run(l), 0);
  EXPECT_NE(out.find("no factor for " + std::string(rs->assignment_name) + " in " + range(l) + " " + tag(l) + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tf(): total time spent: "), std::string::npos);
}

TEST_F(TfLevel, RestartsFromACheckpointAndFindsTheFactorAfterIt) {
  const known_factor f = windowed_factor();
  const level l = around(f, 3000, 500);
  const int c = class_of(f, l);
  ASSERT_GT(c, 100);
  // Claims that every class before the factor's is finished with 2 factors found. The run resumes
  // at class c, finds one more and returns 3.
  save_checkpoint(1, l.exponent, l.bits - 1, l.bits, static_cast<uint32_t>(l.line_k_min),
                  static_cast<uint32_t>(l.line_k_max), c - 1, 2);
  EXPECT_EQ(run(l), 3);
  EXPECT_NE(out.find("\nfound a valid checkpoint file!\n  last finished class was: " + std::to_string(c - 1) +
                     "\n  found 2 factor(s) already\n\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(factor_name(f) + " has a factor: " + f.q + "\n"), std::string::npos);
  EXPECT_NE(out.find("found 3 factors for "), std::string::npos);
  EXPECT_NE(out.find("tf(): time spent since restart:   "), std::string::npos);
  EXPECT_NE(out.find("      estimated total time spent: "), std::string::npos);
  // The classes credited by the checkpoint are included in the count, not just those worked after
  // the restart.
  EXPECT_EQ(rs->classes_done, PASSING_CLASSES);
  EXPECT_FALSE(dir.exists("F" + std::to_string(f.n) + ".ckp"));

  // a checkpoint after the factor's class: the factor is not found again
  save_checkpoint(1, l.exponent, l.bits - 1, l.bits, static_cast<uint32_t>(l.line_k_min),
                  static_cast<uint32_t>(l.line_k_max), c, 0);
  // Class c is now marked finished, so a restart that repeated the last finished class would
  // return 1 here.
  EXPECT_EQ(run(l), 0);
  EXPECT_EQ(out.find(" has a factor: "), std::string::npos);
}

TEST_F(TfLevel, ForeignCheckpointIsIgnored) {
  const known_factor f = windowed_factor();
  const level l = around(f, 3000, 500);
  // the same level with another upper k limit
  save_checkpoint(1, l.exponent, l.bits - 1, l.bits, static_cast<uint32_t>(l.line_k_min),
                  static_cast<uint32_t>(l.line_k_max + 1), 4000, 0);
  // The factor is at most 3000 above the window's start, so its class comes before 4000. Had the
  // checkpoint been accepted, the class would have been skipped and the result would be 0.
  EXPECT_EQ(run(l), 1);
  EXPECT_EQ(out.find("found a valid checkpoint file!"), std::string::npos);
}

TEST_F(TfLevel, StopAfterFactorTwoEndsTheLevelAfterTheFactorsClass) {
  const known_factor f = windowed_factor();
  const level l = around(f, 3000, 4000);
  rs->stop_after_factor = 2;
  EXPECT_EQ(run(l), 1);
  EXPECT_EQ(rs->current_class, class_of(f, l));
  EXPECT_LT(rs->classes_done, PASSING_CLASSES);
  EXPECT_NE(out.find("found 1 factor for " + std::string(rs->assignment_name) + " in " + range(l) +
                     " (partially tested) " + tag(l) + "\n"),
            std::string::npos)
      << out;
  // The asterisk after the upper bit level marks a range that was only partly searched.
  EXPECT_NE(dir.read("results.txt").find("[TF:" + std::to_string(l.bits - 1) + ":" + std::to_string(l.bits) + "*:"),
            std::string::npos);
  // The checkpoint goes away even though classes are left, because this early end counts as the
  // level's result.
  EXPECT_FALSE(dir.exists("F" + std::to_string(f.n) + ".ckp"));
}

TEST_F(TfLevel, TestModeEndsAfterTheFirstPassingClassAboveTen) {
  const known_factor f = windowed_factor();
  const level l = around(f, 3000, 500);
  rs->verbosity = 88;
  EXPECT_EQ(run(l), 0);
  // Works out the expected end independently: count passing classes from 0 up to and including the
  // first one above 10, where the loop condition stops the walk.
  int expected = 0, first_above_ten = -1;
  for (int c = 0; c < NUM_CLASSES && first_above_ten < 0; ++c)
    if (class_has_candidates(1, l.exponent, l.line_k_min, c)) {
      ++expected;
      if (c > 10) first_above_ten = c;
    }
  EXPECT_EQ(rs->classes_done, expected);
  EXPECT_EQ(rs->current_class, first_above_ten);
  // Guards the meaning of the 0 above: only if the factor's class comes later does finding nothing
  // show that the level ended early.
  ASSERT_GT(class_of(f, l), first_above_ten);
  EXPECT_NE(out.find("no factor for "), std::string::npos);  // the factor's class is never reached
}

TEST_F(TfLevel, CudaErrorEndsTheLevelWithoutResultLine) {
  ZORV_CPU_DEVICE_ONLY("the refused launch is the CPU device's ZORV_CPU_FAIL_LAUNCH");
  const known_factor f = windowed_factor();
  const level l = around(f);
  setenv("ZORV_CPU_FAIL_LAUNCH", kernel(l).c_str(), 1);
  const int r = run(l);
  // The environment outlasts this test, so the variable is removed before any check and later
  // launches of this kernel are not refused.
  unsetenv("ZORV_CPU_FAIL_LAUNCH");
  EXPECT_EQ(r, TF_CUDA_ERROR);
  EXPECT_NE(out.find("ERROR: cudaGetLastError() returned 4: unspecified launch failure\n"), std::string::npos) << out;
  // A level broken off by an error must not leave a line claiming that its range was searched.
  EXPECT_FALSE(dir.exists("results.txt"));
  EXPECT_EQ(out.find("tf(): total time spent"), std::string::npos);
}

TEST_F(TfLevel, StopSignalEndsTheLevelBeforeTheNextClass) {
  const known_factor f = windowed_factor();
  const level l = around(f);
  // The signal is already pending when tf() starts, so not even the first class may run.
  rs->signal_count.store(1);
  const int r = run(l);
  rs->signal_count.store(0);
  EXPECT_EQ(r, TF_STOPPED);
  EXPECT_EQ(rs->classes_done, 0);
  EXPECT_FALSE(dir.exists("results.txt"));
}

// The top level of an exponent ends at k = 2^64 - 1: the chunk loop must end
// after each class's last chunk instead of wrapping k past 2^64.
TEST_F(TfLevel, LevelEndingAtTheLargestK) {
  // The lower limit leaves 462001 values of k, about 100 for each class. The upper limit 0 means
  // none, so the level's own end applies: 2^164 / 2^100 = 2^64, hence a largest k of 2^64 - 1.
  const level l{1, 100, 164, ~uint64_t{0} - 4620ull * 100, 0};
  EXPECT_EQ(calculate_k_max(1, 100, 164), ~uint64_t{0});
  EXPECT_EQ(run(l), 0);
  EXPECT_EQ(rs->classes_done, PASSING_CLASSES);
  EXPECT_NE(out.find("no factor for k*2^100+1 in k range: " + std::to_string(l.line_k_min) + " to " +
                     std::to_string(~uint64_t{0}) + " (164-bit factors)"),
            std::string::npos)
      << out;
}

// Work-line limits that leave a level without k: the level is passed over,
// with no start line and no result line for a range never searched.
TEST_F(TfLevel, LevelWithoutKIsPassedOver) {
  const level levels[] = {
      // the top level of MMFactor=31,2^62,2^62+10^6 begins at 2^62 + 2^31 + 1
      {0, 31, 95, 4611686018427388000u, 4611686018428388000u},
      {1, 100, 141, 1099511627785u, 1099511627781u},  // limits in reverse order
  };
  for (const level& l : levels) {
    std::remove("results.txt");
    // An arbitrary marker: finding 7 again after the run shows that the level was left before the
    // class count was reset.
    rs->classes_done = 7;
    EXPECT_EQ(run(l), 0);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(dir.exists("results.txt"));
    EXPECT_EQ(rs->classes_done, 7);
  }
}

TEST(TfTimeLines, Formats) {
  struct row {
    uint64_t ms;
    int credited;
    const char* text;
  };
  // A credited count of 0 selects the single total line. Otherwise the time is scaled up to all
  // classes: 30 minutes with 480 credited gives 1 hour, as 480 is half of them. With 960 credited
  // no class is left to scale by, and the estimate equals the time spent. Leading units that are
  // zero are dropped, but the restart line keeps 0h to match the hours of its estimate.
  const row rows[] = {
      {3723042, 0, "tf(): total time spent:  1h  2m  3.042s\n\n"},
      {42, 0, "tf(): total time spent:  0.042s\n\n"},
      {60000, 0, "tf(): total time spent:  1m  0.000s\n\n"},
      {86400000ull + 3600000 + 60000 + 1001, 0, "tf(): total time spent: 1d  1h  1m  1.001s\n\n"},
      {1800000, 480,
       "tf(): time spent since restart:    0h 30m  0.000s\n      estimated total time spent:  1h  0m  0.000s\n\n"},
      {1500, 960, "tf(): time spent since restart:    1.500s\n      estimated total time spent:  1.500s\n\n"},
  };
  for (const row& r : rows) {
    testing::internal::CaptureStdout();
    print_tf_time_lines(r.ms, r.credited);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), r.text);
  }
}

}  // namespace
