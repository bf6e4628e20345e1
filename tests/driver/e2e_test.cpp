// The programs doing their real job, run as processes in scratch folders:
// assignments from the work file, bit level by bit level, factors and results
// in results.txt, the work file rewritten, and the two-stage stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/known_factors.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using zorv::test::process_options;
using zorv::test::process_result;
using zorv::test::program_path;
using zorv::test::run_process;
using zorv::test::scratch_dir;

// Small chunks and few sieve primes keep a level short on the CPU device.
const std::string FAST_SETTINGS = "GPUSieveSize=4\nGPUSieveProcessSize=8\nGPUSievePrimes=5000\n";

// The Windows programs (under Wine) end their console lines with "\r\n".
std::string unix_lines(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

struct run {
  process_result r;
  std::string out;
};

run run_program(int base, const scratch_dir& dir, std::vector<std::string> args = {},
                const std::map<std::string, std::string>& env = {}) {
  process_options o;
  o.args = std::move(args);
  o.cwd = dir.path();
  o.env = {{"ZORV_CPU_THREADS", "4"}};
  o.env.insert(env.begin(), env.end());
  run x{run_process(program_path(base), o), ""};
  x.out = unix_lines(x.r.out);
  return x;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// 5*2^127+1 divides b^(2^m)+1 for every base of the project (the published
// factor of the fixtures): bit level 130, k from 4 to 7.
constexpr const char* Q130 = "850705917302346158658436518579420528641";
int m_of_q130(int base) {
  for (const auto& f : zorv::test::known_factors_for_base(base))
    if (f.fermat && f.k == 5 && f.n == 127) return f.m;
  return -1;
}

TEST(EndToEnd, EveryProgramFindsAFactorOfItsOwnBase) {
  for (int base : {3, 5, 6, 10, 12}) {
    SCOPED_TRACE("zorv-tiq" + std::to_string(base));
    scratch_dir dir;
    dir.write("zorv.ini", FAST_SETTINGS);
    dir.write("worktodo.txt", "FermatFactor=127,129,130\n");
    const run x = run_program(base, dir);
    EXPECT_EQ(x.r.exit_code, 0) << x.out << x.r.err;
    const std::string name = "GF(" + std::to_string(m_of_q130(base)) + "," + std::to_string(base) + ")";
    const std::string tag = "zorv-tiq" + std::to_string(base) + " 0.26 tarnek_barrett140_F96_127gs]";
    EXPECT_TRUE(has(x.out, "got assignment: k*2^127+1, k range 4 to 7 (130-bit factors)\n")) << x.out;
    EXPECT_TRUE(has(x.out, name + " has a factor: " + Q130 + "\n")) << x.out;
    const std::string result = "found 1 factor for k*2^127+1 in k range: 4 to 7 (130-bit factors) [" + tag;
    EXPECT_TRUE(has(x.out, result + "\n"));
    EXPECT_EQ(unix_lines(dir.read("results.txt")),
              name + " has a factor: " + Q130 + " [TF:129:130:" + tag + "\n" + result + "\n");
    EXPECT_EQ(dir.read("worktodo.txt"), "");
    EXPECT_TRUE(has(x.out, "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n"));
  }
}

TEST(EndToEnd, DoubleMersenneFactorOfMM31) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  dir.write("worktodo.txt", "MMFactor=31,20269000,20269010\n");
  const run x = run_program(5, dir);
  EXPECT_EQ(x.r.exit_code, 0) << x.out;
  EXPECT_TRUE(has(x.out, "MM31 has a factor: 87054709261955177\n")) << x.out;
  EXPECT_TRUE(has(unix_lines(dir.read("results.txt")),
                  "MM31 has a factor: 87054709261955177 [TF:56:57:zorv-tiq5 0.26 tarnek_barrett89_M31gs]\n"));
}

// Settings whose survivor list alone exceeds the shared memory of a block
// (64K bits with the default sieve primes: 57671 bytes; 32K bits with 310 to
// 1845 primes: 49807 bytes) still find the factor: the list is cut to what the
// device gives and the kernel tests the survivors in passes.
TEST(EndToEnd, SurvivorListsBeyondTheSharedMemoryStillFindTheFactor) {
  for (const char* settings : {"GPUSieveSize=64\nGPUSieveProcessSize=64\n",
                               "GPUSieveSize=32\nGPUSieveProcessSize=32\nGPUSievePrimes=310\n",
                               "GPUSieveSize=32\nGPUSieveProcessSize=32\nGPUSievePrimes=1845\n"}) {
    SCOPED_TRACE(settings);
    scratch_dir dir;
    dir.write("zorv.ini", settings);
    dir.write("worktodo.txt", "FermatFactor=127,129,130\n");
    const run x = run_program(3, dir);
    EXPECT_EQ(x.r.exit_code, 0) << x.out;
    EXPECT_TRUE(has(x.out, std::string(" has a factor: ") + Q130 + "\n")) << x.out;
    EXPECT_FALSE(has(x.out, "Class problems")) << x.out;
    EXPECT_FALSE(has(x.out, "cudaGetLastError")) << x.out;
  }
}

// A refused factor-test launch ends the run with the CUDA error, not with a
// complaint about a sample that no kernel wrote; the work file stays.
TEST(EndToEnd, RefusedLaunchIsReportedAsTheCudaError) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  dir.write("worktodo.txt", "FermatFactor=127,129,130\n");
  const run x = run_program(3, dir, {}, {{"ZORV_CPU_FAIL_LAUNCH", "tarnek_barrett140_F96_127gs"}});
  EXPECT_EQ(x.r.exit_code, 1) << x.out;
  EXPECT_TRUE(has(x.out, "ERROR: cudaGetLastError() returned 4: unspecified launch failure\n")) << x.out;
  EXPECT_FALSE(has(x.out, "Class problems")) << x.out;
  EXPECT_FALSE(dir.exists("results.txt"));
  EXPECT_EQ(dir.read("worktodo.txt"), "FermatFactor=127,129,130\n");
}

// Levels 129 to 131; the factor lies in level 130.
TEST(EndToEnd, StopAfterFactorDecidesWhetherHigherLevelsRun) {
  struct row {
    int stop_after_factor;
    int result_lines;
  };
  for (const row r : {row{0, 3}, row{1, 2}}) {
    SCOPED_TRACE("StopAfterFactor=" + std::to_string(r.stop_after_factor));
    scratch_dir dir;
    dir.write("zorv.ini", FAST_SETTINGS + "StopAfterFactor=" + std::to_string(r.stop_after_factor) + "\n");
    dir.write("worktodo.txt", "FermatFactor=127,128,131\nFermatFactor=127,200,201 // unsupported\n");
    const run x = run_program(3, dir);
    EXPECT_EQ(x.r.exit_code, 0) << x.out;
    EXPECT_TRUE(has(x.out, "got assignment: k*2^127+1, k range 2 to 15 (129 to 131 bit factors)\n")) << x.out;
    const std::string results = unix_lines(dir.read("results.txt"));
    EXPECT_TRUE(has(results, "no factor for k*2^127+1 in k range: 2 to 3 (129-bit factors)"));
    EXPECT_TRUE(has(results, "found 1 factor for k*2^127+1 in k range: 4 to 7 (130-bit factors)"));
    EXPECT_EQ(has(results, "(131-bit factors)"), r.result_lines == 3);
    EXPECT_EQ(count_of(x.out, "Starting trial factoring"), r.result_lines);
    // the finished line is gone, the other one stays as it was
    EXPECT_EQ(unix_lines(dir.read("worktodo.txt")), "FermatFactor=127,200,201 // unsupported\n");
  }
}

TEST(EndToEnd, SettingsListing) {
  scratch_dir dir;
  dir.write("zorv.ini",
            "GPUSieveSize=64\nGPUSieveProcessSize=24\nWorkFile=jobs.txt\nCheckpointDelay=-1\nStopAfterFactor=2\n"
            "PrintMode=1\nV5UserID=alice\nComputerID=box\nGPUProgressHeader=head\nProgressFormat=%C %p\n"
            "Checkpoints=0\nTimeStampInResults=1\n");
  const run x = run_program(6, dir);
  EXPECT_EQ(x.r.exit_code, 0);
  EXPECT_TRUE(has(x.out,
                  "\nRuntime options\n"
                  "  GPU Sieving               enabled\n"
                  "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)\n"
                  "  GPUSievePrimes            depends on worktodo entry\n"
                  "  GPUSieveSize              64M bits\n"
                  "WARNING: GPUSieveProcessSize (24) must evenly divide GPUSieveSize.  Using 8 instead\n"
                  "  GPUSieveProcessSize       8K bits\n"
                  "  WorkFile                  jobs.txt\n"
                  "  Checkpoints               disabled\n"
                  "WARNING: Minimum value for CheckpointDelay is 0s\n"
                  "  CheckpointDelay           0s\n"
                  "  StopAfterFactor           class\n"
                  "  PrintMode                 compact\n"
                  "  V5UserID                  alice\n"
                  "  ComputerID                box\n"
                  "  TimeStampInResults        yes\n"))
      << x.out;
  EXPECT_TRUE(has(x.out, "ERROR: get_next_assignment(): can't open \"jobs.txt\"\n"));
}

TEST(EndToEnd, EmptyOrMissingWorkFile) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  run x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0);
  EXPECT_TRUE(has(x.out, "Can't open workfile worktodo.txt\nERROR: get_next_assignment(): can't open \"worktodo.txt\"\n"))
      << x.out;
  dir.write("worktodo.txt", "// nothing to do\n\n");
  x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0);
  EXPECT_TRUE(has(x.out, "ERROR: get_next_assignment(): no valid assignment found in \"worktodo.txt\"\n"));
  EXPECT_FALSE(dir.exists("results.txt"));
}

TEST(EndToEnd, FailedRewriteAfterTheLastLevelEndsTheLoop) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  dir.write("worktodo.txt", "FermatFactor=127,129,130\nFermatFactor=127,130,131\n");
  std::filesystem::create_directory(dir.file("__worktodo__.tmp"));  // the rewrite can't create its file
  const run x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0);
  EXPECT_TRUE(has(x.out, "ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n")) << x.out;
  EXPECT_EQ(count_of(x.out, "Starting trial factoring"), 1);  // the second assignment is not taken
  EXPECT_EQ(dir.read("worktodo.txt"), "FermatFactor=127,129,130\nFermatFactor=127,130,131\n");
}

// Lines with a lower k limit over several bit levels: after each level the
// line names the next one, after the last it is gone, and the next assignment
// is worked. With a restart the two runs together give the same results.
struct multi_level_case {
  const char* name;
  std::string line;
  std::string assignment;  // the name in the result lines
  int first_level;         // the bit levels of the result lines
  int last_level;
  bool restart;            // stopped once after the first level's result line
};

void PrintTo(const multi_level_case& c, std::ostream* os) { *os << c.name; }

const multi_level_case multi_level_cases[] = {
    {"TwoLevels", "FermatFactor=57,6000,9000", "k*2^57+1", 70, 71, false},
    {"ThreeLevels", "FermatFactor=57,5000,30000", "k*2^57+1", 70, 72, false},
    {"NineLevels", "FermatFactor=57,1000,2.6e5", "k*2^57+1", 67, 75, false},
    // 87054709261955177 = 2*20269004*(2^31-1)+1 lies in the second level
    {"FactorInTheSecondLevel", "MMFactor=31,10000000,30000000", "MM31", 56, 57, false},
    {"RestartAfterTheFirstLevel", "FermatFactor=57,5000,30000", "k*2^57+1", 70, 72, true},
};

class MultiLevelLine : public testing::TestWithParam<multi_level_case> {};

run run_and_signal_after(const scratch_dir& dir, int sig, const std::string& text);

TEST_P(MultiLevelLine, EndsRemovedWithOneResultLinePerLevel) {
  const multi_level_case& c = GetParam();
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS + "StopAfterFactor=1\n");
  dir.write("worktodo.txt", c.line + "\nMMFactor=31,51,52\n");
  std::string out;
  if (c.restart) {
    const run first = run_and_signal_after(dir, SIGINT, "no factor for");
    EXPECT_EQ(first.r.exit_code, 0) << first.out;
    out += first.out;
  }
  const run x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0) << x.out;
  out += x.out;

  EXPECT_FALSE(has(out, "ERROR: clear_assignment() / modify_assignment()")) << out;
  EXPECT_EQ(dir.read("worktodo.txt"), "");
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
  const std::string results = unix_lines(dir.read("results.txt"));
  const int next_assignment_lines = c.assignment == "MM31" ? 1 : 0;
  EXPECT_EQ(count_of(results, "for " + c.assignment + " in k range: "),
            c.last_level - c.first_level + 1 + next_assignment_lines)
      << results;
  for (int level = c.first_level; level <= c.last_level; ++level)
    EXPECT_EQ(count_of(results, " (" + std::to_string(level) + "-bit factors) ["), 1) << level << "\n" << results;
  EXPECT_EQ(count_of(results, "MM31 has a factor: 87054709261955177 "), c.assignment == "MM31" ? 1 : 0);
  EXPECT_EQ(count_of(results, "no factor for MM31 in k range: 524288 to 1048575 (52-bit factors)"), 1) << results;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, MultiLevelLine, testing::ValuesIn(multi_level_cases),
                         [](const testing::TestParamInfo<multi_level_case>& info) { return info.param.name; });

// zorv.ini and the work file saved with Windows line ends work as they do on
// Windows: the string values carry no "\r", the work line is rewritten with
// its "\r\n".
TEST(EndToEnd, WindowsLineEnds) {
  scratch_dir dir;
  dir.write("zorv.ini", "GPUSieveSize=4\r\nGPUSieveProcessSize=8\r\nGPUSievePrimes=5000\r\nWorkFile=jobs.txt\r\n"
                        "V5UserID=alice\r\nComputerID=box\r\nStopAfterFactor=0\r\n");
  dir.write("jobs.txt", "// mine\r\nFermatFactor=127,128,130\r\nFermatFactor=127,200,201\r\n");
  const run x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0) << x.out;
  EXPECT_EQ(count_of(x.out, "Starting trial factoring of k*2^127+1"), 2) << x.out;
  EXPECT_EQ(dir.read("jobs.txt"), "// mine\r\nFermatFactor=127,200,201\r\n");
  const std::string results = unix_lines(dir.read("results.txt"));
  EXPECT_TRUE(has(results, "UID: alice/box, found 1 factor for k*2^127+1 in k range: 4 to 7 (130-bit factors) ["))
      << results;
  EXPECT_FALSE(has(dir.read("results.txt"), "\r,"));
}

// A work file named like the rewrite's temporary file is refused before any
// work, and kept as it is.
TEST(EndToEnd, TemporaryFileNameAsWorkFile) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS + "WorkFile=__worktodo__.tmp\n");
  dir.write("__worktodo__.tmp", "// mine\nFermatFactor=127,129,130\n");
  const run x = run_program(3, dir);
  EXPECT_EQ(x.r.exit_code, 0);
  EXPECT_TRUE(has(x.out, "ERROR: the work file can't be \"__worktodo__.tmp\", the name of the temporary file of its "
                         "rewrite\nERROR: get_next_assignment(): can't open \"__worktodo__.tmp\"\n"))
      << x.out;
  EXPECT_FALSE(has(x.out, "Starting trial factoring"));
  EXPECT_EQ(dir.read("__worktodo__.tmp"), "// mine\nFermatFactor=127,129,130\n");
}

// A level that takes some seconds: 960 classes of about 10000 candidates.
const std::string SLOW_LINE = "FermatFactor=100,1099511627776,1099561627776\n";
const std::string SLOW_RANGE = "k range: 1099511627776 to 1099561627776 (141-bit factors)";

int status_lines(const std::string& out) {
  static const std::regex status(R"((^|\n) *\d+/4620 \|)");
  return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), status), std::sregex_iterator()));
}

// Starts the program and sends the signals, one right after the other, once
// `ready` holds for what it has printed so far.
template <typename Ready>
run run_and_signal_when(const scratch_dir& dir, const std::vector<int>& signals, Ready ready) {
  process_options o;
  o.cwd = dir.path();
  o.env = {{"ZORV_CPU_THREADS", "4"}};
  auto p = zorv::test::start_process(program_path(3), o);
  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (!ready(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    zorv::test::read_available(p, seen);
  }
  for (int sig : signals) kill(p.pid, sig);
  run x{zorv::test::wait_process(p, 300s), ""};
  x.out = unix_lines(seen + x.r.out);
  return x;
}

// ... once `after_classes` status lines have appeared.
run run_and_signal(const scratch_dir& dir, std::vector<int> signals, int after_classes) {
  return run_and_signal_when(dir, signals, [&](const std::string& seen) { return status_lines(seen) >= after_classes; });
}

// ... the one signal once `text` has appeared.
run run_and_signal_after(const scratch_dir& dir, int sig, const std::string& text) {
  return run_and_signal_when(dir, {sig}, [&](const std::string& seen) { return has(seen, text); });
}

// Under Wine, as on Windows, SIGTERM ends a program at once; SIGINT reaches its handler.
bool under_wine() {
  const char* runner = std::getenv("ZORV_TEST_PROGRAM_RUNNER");
  return runner && std::string(runner).find("wine") != std::string::npos;
}

TEST(EndToEnd, FirstSignalStopsAfterTheClassAndTheNextRunContinues) {
  std::vector<int> signals = {SIGINT, SIGTERM};
  if (under_wine()) signals = {SIGINT};
  for (int sig : signals) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    scratch_dir dir;
    dir.write("zorv.ini", FAST_SETTINGS);
    dir.write("worktodo.txt", SLOW_LINE);
    const run x = run_and_signal(dir, {sig}, 5);
    EXPECT_EQ(x.r.exit_code, 0) << x.out;
    EXPECT_TRUE(has(x.out, std::string("received signal \"") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                               "\"\nzorv will exit once the current class is finished.\n"
                               "press ^C again to exit immediately\n"))
        << x.out;
    EXPECT_FALSE(has(x.out, "no factor for"));
    EXPECT_FALSE(dir.exists("results.txt"));
    EXPECT_TRUE(dir.exists("F100.ckp"));  // written after the class the signal interrupted
    EXPECT_EQ(dir.read("worktodo.txt"), SLOW_LINE);

    const run again = run_program(3, dir);
    EXPECT_EQ(again.r.exit_code, 0);
    EXPECT_TRUE(has(again.out, "\nfound a valid checkpoint file!\n  last finished class was: ")) << again.out;
    EXPECT_TRUE(has(again.out, "no factor for k*2^100+1 in " + SLOW_RANGE));
    EXPECT_TRUE(has(again.out, "tf(): time spent since restart:   "));
    EXPECT_FALSE(dir.exists("F100.ckp"));
    EXPECT_EQ(dir.read("worktodo.txt"), "");
  }
}

// A stop in the first class, once its start line has appeared: the signal's
// lines come after every line printed before them, also through a pipe, and
// the stopped level leaves its checkpoint. Two signals lose no line either.
TEST(EndToEnd, StopInTheFirstClassKeepsTheOrderOfTheLines) {
  std::vector<std::vector<int>> signal_sets = {{SIGINT}, {SIGINT, SIGTERM}};
  if (under_wine()) signal_sets = {{SIGINT}};
  for (const std::vector<int>& signals : signal_sets) {
    SCOPED_TRACE(signals.size());
    scratch_dir dir;
    dir.write("zorv.ini", FAST_SETTINGS);
    dir.write("worktodo.txt", SLOW_LINE);
    process_options o;
    o.cwd = dir.path();
    o.env = {{"ZORV_CPU_THREADS", "4"}};
    auto p = zorv::test::start_process(program_path(3), o);
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (!has(seen, "Starting trial factoring") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      zorv::test::read_available(p, seen);
    }
    for (int sig : signals) kill(p.pid, sig);
    const process_result r = zorv::test::wait_process(p, 300s);
    const std::string out = unix_lines(seen + r.out);
    const size_t banner = out.find("got assignment: k*2^100+1");
    const size_t start = out.find("Starting trial factoring of k*2^100+1 in " + SLOW_RANGE + "\n");
    const size_t stop = out.find("received signal \"SIGINT\"\n");
    ASSERT_NE(stop, std::string::npos) << out;
    EXPECT_LT(banner, start) << out;
    EXPECT_LT(start, stop) << out;
    if (signals.size() == 1) {
      EXPECT_EQ(r.exit_code, 0) << out;
      EXPECT_TRUE(dir.exists("F100.ckp")) << out;
    } else {
      EXPECT_EQ(r.exit_code, 1) << out;
      EXPECT_LT(stop, out.find("zorv will exit NOW!\n")) << out;
    }
    EXPECT_EQ(dir.read("worktodo.txt"), SLOW_LINE);
  }
}

TEST(EndToEnd, SecondSignalExitsAtOnce) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  dir.write("worktodo.txt", SLOW_LINE);
  // SIGINT and SIGTERM: two different signals can't merge into one on the way
  const run x = run_and_signal(dir, {SIGINT, SIGTERM}, 3);
  EXPECT_EQ(x.r.exit_code, 1) << x.out;
  EXPECT_TRUE(has(x.out, "zorv will exit NOW!\n")) << x.out;
  EXPECT_EQ(dir.read("worktodo.txt"), SLOW_LINE);
}

TEST(EndToEnd, SignalDuringTheLastClassLetsTheLevelComplete) {
  scratch_dir dir;
  dir.write("zorv.ini", FAST_SETTINGS);
  // the next assignment as long as the first: a class takes less than a
  // millisecond, so the signal may come in a few classes after the level
  // has ended, but never after the next one has
  const std::string next_line = "FermatFactor=100,1099561627776,1099611627776\n";
  dir.write("worktodo.txt", SLOW_LINE + next_line);
  const run x = run_and_signal(dir, {SIGINT}, 959);
  EXPECT_EQ(x.r.exit_code, 0) << x.out;
  EXPECT_TRUE(has(x.out, "no factor for k*2^100+1 in " + SLOW_RANGE)) << x.out;
  // the next assignment is not worked (at most its first classes, if the
  // stop came in just after the level ended): no result line for it
  EXPECT_FALSE(has(dir.read("results.txt"), "1099561627776 to 1099611627776"));
  EXPECT_EQ(dir.read("worktodo.txt"), next_line);
}

}  // namespace
