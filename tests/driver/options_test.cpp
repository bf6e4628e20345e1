// The command line in process: what the options store in the record and the
// device number, where the scan stops, and "--timertest" (on a fast fake
// clock, so it does not take ten seconds). The printed texts and exit codes
// as a user sees them are checked by startup_test.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/timer.h"
#include "driver/startup.h"

namespace {

struct option_case {
  const char* name;
  std::vector<std::string> args;
  int result;
  int device;
  int verbosity;
  int nocheck;
  std::string output;  // "usage" stands for the help text
};

void PrintTo(const option_case& c, std::ostream* os) { *os << c.name; }

struct parsed {
  int result;
  int device;
  run_state rs;
  std::string output;
};

void parse(const std::vector<std::string>& args, parsed* p) {
  std::vector<std::string> storage = {"zorv-tiq3"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  init_run_state(&p->rs);
  p->device = 0;
  testing::internal::CaptureStdout();
  p->result = parse_options(static_cast<int>(storage.size()), argv.data(), &p->rs, &p->device);
  p->output = testing::internal::GetCapturedStdout();
}

class Options : public ::testing::TestWithParam<option_case> {};

TEST_P(Options, StoredValues) {
  const option_case& t = GetParam();
  parsed p;
  parse(t.args, &p);
  EXPECT_EQ(p.result, t.result);
  EXPECT_EQ(p.device, t.device);
  EXPECT_EQ(p.rs.verbosity, t.verbosity);
  EXPECT_EQ(p.rs.nocheck, t.nocheck);
  if (t.output == "usage")
    EXPECT_EQ(p.output.rfind("zorv-tiq3 v0.26", 0), 0u) << p.output;
  else
    EXPECT_EQ(p.output, t.output);
}

const int GO_ON = STARTUP_CONTINUE;
const std::string bad_d = "ERROR: can't parse <device number> for option \"-d\"\n";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Options,
    ::testing::Values(
        option_case{"NoArguments", {}, GO_ON, 0, 1, 0, ""},
        option_case{"NoCheck", {"-nocheck"}, GO_ON, 0, 1, 1, ""},
        option_case{"AllTogether", {"-d", "0", "-gs", "-v", "2", "-nocheck"}, GO_ON, 0, 2, 1, ""},
        option_case{"DeviceWithBlankAndSign", {"-d", " -7"}, GO_ON, -7, 1, 0, ""},
        option_case{"DeviceInt32Limits", {"-d", "-2147483648", "-d", "2147483647"}, GO_ON, INT_MAX, 1, 0, ""},
        option_case{"DeviceEmptyIsZero", {"-d", "4", "-d", ""}, GO_ON, 0, 1, 0, ""},
        option_case{"LaterValuesReplace", {"-d", "4", "-v", "0", "-d", "2", "-v", "3"}, GO_ON, 2, 3, 0, ""},
        option_case{"TestModeKept", {"-v", "88"}, GO_ON, 0, 88, 0, ""},
        option_case{"VerbosityClamped", {"-v", "89"}, GO_ON, 0, 3, 0, "WARNING: maximum verbosity level is 3\n"},
        option_case{"NearOptionsIgnored", {"-nocheckx", "-d2", "-v0", "-h ", "--timertest "}, GO_ON, 0, 1, 0, ""},
        option_case{"HelpStopsTheScan", {"-v", "2", "-h", "-nocheck", "-d", "x"}, 0, 0, 2, 0, "usage"},
        option_case{"DeviceErrorKeepsEarlierValue", {"-d", "5", "-d", "5.0"}, 1, 5, 1, 0, bad_d},
        option_case{"DeviceBeyondInt32", {"-d", "4294967296"}, 1, 0, 1, 0, bad_d}),
    [](const auto& info) { return std::string(info.param.name); });

// "--timertest" runs the timer test and ends the program with 0 at once: no
// later argument is looked at, nothing else is printed.
int64_t fast_reads = 0;
int64_t fast_counter() { return 1000000 * 50 + 100000 * fast_reads++; }  // 0.1 s per read
int64_t fast_frequency() { return 1000000; }

TEST(Options, TimerTestEndsTheScan) {
  const timer_counter_source fast{fast_counter, fast_frequency};
  fast_reads = 0;
  set_timer_counter_source(&fast);
  parsed p;
  parse({"-v", "0", "--timertest", "-v", "x", "-nocheck"}, &p);
  set_timer_counter_source(nullptr);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.rs.verbosity, 0);
  EXPECT_EQ(p.rs.nocheck, 0);
  EXPECT_EQ(p.output,
            "checking timer functions\n"
            "  100 time measurements within ten seconds\n"
            "  negative steps: 0\n"
            "  zero steps:     0\n"
            "  positive steps: 100\n"
            "  smallest (non-zero) time step: 100000usec\n"
            "  biggest time step:             100000usec\n");
}

}  // namespace
