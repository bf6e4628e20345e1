// The start-up of the program, run as a process the way a user starts it:
// options and their errors, the build line, the listing by verbosity, the
// version and device checks (through the CPU device's seams) and the result
// buffers. Every case checks the whole output and the exit code, and that the
// start-up touched no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::process_options;
using zorv::test::process_result;
using zorv::test::program_path;
using zorv::test::run_process;
using zorv::test::scratch_dir;
using lines = std::vector<std::string>;

// A settings file without warnings, so that the start-up's own lines stand out.
const char* const SETTINGS =
    "GPUSievePrimes=50000\nGPUSieveSize=96\nGPUSieveProcessSize=16\nWorkFile=work.txt\nCheckpoints=0\n"
    "CheckpointDelay=120\nStopAfterFactor=2\nPrintMode=1\nV5UserID=alice\nComputerID=box1\n"
    "GPUProgressHeader=hdr\nProgressFormat=fmt %C\nTimeStampInResults=1\n";

// The device the seams describe unless a case says otherwise: two workers,
// so that the multiprocessor count and the shader cores are both visible.
const std::map<std::string, std::string> neutral_env = {
    {"ZORV_CPU_THREADS", "2"},           {"ZORV_CPU_RUNTIME_VERSION", ""},
    {"ZORV_CPU_DRIVER_VERSION", ""},     {"ZORV_CPU_COMPUTE_CAPABILITY", ""},
    {"ZORV_CPU_MAX_THREADS_PER_BLOCK", ""}, {"ZORV_CPU_FAIL", ""},
};

// The width comes from the test's own pointers, 8 bytes giving "64bit built", so the test and the
// program it starts must be built for the same pointer size.
std::string build_line() { return "zorv-tiq v0.26 (" + std::to_string(sizeof(void*) * 8) + "bit built)"; }

// Appends one list of expected lines to another. The left side is taken by value, so shared pieces
// such as warnings stay unchanged. A bare braced list cannot be an operand of +, which is why the
// callers spell out lines{...}.
lines operator+(lines a, const lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What verbosity 0 leaves of a successful start: the build line and one empty line. Warnings and
// errors still appear at that level, so the quiet cases add them to this head.
lines quiet_head() { return {build_line(), ""}; }

// Build line, compile-time options and the listing of SETTINGS.
lines listing_head(int verbosity) {
  // The texts below are the readable forms of the values in SETTINGS and must change with them:
  // Checkpoints=0 reads "disabled", StopAfterFactor=2 "class", PrintMode=1 "compact". These values
  // differ from the defaults that settings_cases expects, so a setting that was not read shows up
  // as a wrong line.
  lines l = {build_line(),
             "",
             "Compiletime options",
             "  THREADS_PER_BLOCK         256",
             "  MORE_CLASSES              enabled",
             "",
             "Runtime options",
             "  GPU Sieving               enabled",
             "  GPUSievePrimes            50000",
             "  GPUSieveSize              96M bits",
             "  GPUSieveProcessSize       16K bits",
             "  WorkFile                  work.txt",
             "  Checkpoints               disabled",
             "  CheckpointDelay           120s",
             "  StopAfterFactor           class",
             "  PrintMode                 compact",
             "  V5UserID                  alice",
             "  ComputerID                box1"};
  // These two settings are listed from verbosity 2 on and sit before the time stamp line, so they
  // have to be added before the last line is. The test mode 88 also counts as 2 or more and gets
  // them.
  if (verbosity >= 2) l = l + lines{"  GPUProgressHeader         \"hdr\"", "  ProgressFormat            \"fmt %C\""};
  return l + lines{"  TimeStampInResults        yes"};
}

// The version compiled in is fixed at 4.20 and the other two are given as printed text. The seams
// take them as one number, thousands before the dot and the rest after it without padding: 4019
// prints as 4.19 and 5000 as 5.0.
lines versions(const std::string& runtime, const std::string& driver) {
  return {"", "CUDA version info", "  binary compiled for CUDA  4.20", "  CUDA runtime version      " + runtime,
          "  CUDA driver version       " + driver};
}

// The device description; '*' stands for text that varies by machine.
lines device(const std::string& capability, int threads, const std::string& multiprocessors) {
  // The multiprocessor line is passed in whole because its wording, not just its numbers, changes
  // when the number of shader cores is unknown.
  return {"",
          "CUDA device info",
          "  name                      *",
          "  compute capability        " + capability,
          "  maximum threads per block " + std::to_string(threads),
          multiprocessors,
          "  clock rate                *MHz"};
}

const std::string MP_2_0 = "  number of multiprocessors 2 (64 shader cores)";

// The complete output of a successful start with SETTINGS, in the order it is printed. The last
// empty line comes after the device checks, so cases that stop earlier are put together from the
// single parts instead.
lines full_start(int verbosity) {
  return listing_head(verbosity) + versions("4.20", "4.20") + device("2.0", 1024, MP_2_0) + lines{""};
}

// Number and text both come from the runtime linked into the test, so the expectation follows that
// runtime's error table instead of a copy of it.
std::string cuda_error_line(cudaError_t e) {
  return "  cudaGetLastError() returned " + std::to_string(static_cast<int>(e)) + ": " + cudaGetErrorString(e);
}

// Splits without losing how the text ends. "a\n\nb" gives "a", "" and "b<no newline>", so an
// output that lacks its final newline does not equal the expected line. Empty text gives no lines
// at all.
lines split_lines(const std::string& text) {
  lines l;
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      l.push_back(text.substr(start) + "<no newline>");
      break;
    }
    l.push_back(text.substr(start, nl - start));
    // After a final newline this equals the size and the loop ends, so "a\n" is one line and not a
    // line followed by an empty one.
    start = nl + 1;
  }
  return l;
}

// Compares exactly unless the expected line holds a '*'. The first '*' then matches any run of
// characters, even none, and the text before and after it must match literally; a second '*' would
// be taken as a plain character.
bool line_matches(const std::string& actual, const std::string& expected) {
  const size_t star = expected.find('*');
  if (star == std::string::npos) return actual == expected;
  const std::string prefix = expected.substr(0, star), suffix = expected.substr(star + 1);
  // The length test comes first because prefix and suffix must not share characters: "aba" does
  // not match "ab*ba", although it starts with "ab" and ends with "ba". It also keeps the
  // subtraction for the suffix position from wrapping below zero.
  return actual.size() >= prefix.size() + suffix.size() && actual.compare(0, prefix.size(), prefix) == 0 &&
         actual.compare(actual.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Stops at the first difference, since one line too many or too few shifts all that follow; the
// whole output is printed along with it. The assertion leaves just this function, so the calling
// test still checks the exit code and the error stream.
void expect_lines(const std::string& out, const lines& expected) {
  const lines actual = split_lines(out);
  // Running to the longer of the two lists catches output that ends early as well as lines after
  // the expected end. The placeholders stand in for the side that has run out.
  for (size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
    const std::string a = i < actual.size() ? actual[i] : "<missing>";
    const std::string e = i < expected.size() ? expected[i] : "<nothing more>";
    ASSERT_TRUE(line_matches(a, e)) << "line " << i + 1 << "\n  actual:   [" << a << "]\n  expected: [" << e
                                    << "]\nwhole output:\n"
                                    << out;
  }
}

// One start of the program. The tables fill this by position, so a new field in the middle means
// changing every row.
struct startup_case {
  const char* name;
  std::vector<std::string> args;
  // Seam variables that replace the entries of neutral_env with the same name; those left out keep
  // their neutral value.
  std::map<std::string, std::string> env;
  // Whether SETTINGS is written as zorv.ini first. It also decides which work file name the test
  // expects in the closing messages.
  bool settings_file;
  // The output up to the end of the start-up. For exit code 0 the test adds the two lines about
  // the unopened work file itself, so they must not be listed here.
  lines expected;
  int exit_code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// startup_case. Failure messages then show the case's name instead of its raw bytes.
void PrintTo(const startup_case& c, std::ostream* os) { *os << c.name; }

// Runs zorv-tiq3 in a fresh directory and checks that the start-up created
// no file there (no work file, checkpoint or results file is touched).
process_result run_start_up(const startup_case& t) {
  scratch_dir dir;
  if (t.settings_file) dir.write("zorv.ini", SETTINGS);
  process_options o;
  o.args = t.args;
  o.env = neutral_env;
  // Applied after the neutral values so that the case wins. A case that sets just ZORV_CPU_FAIL,
  // for example, still runs with two workers and the default versions.
  for (const auto& [k, v] : t.env) o.env[k] = v;
  o.cwd = dir.path();
  o.timeout = std::chrono::milliseconds(60000);
  // The start-up cases all run the base 3 program; the other bases are started by the Help test
  // below.
  process_result r = run_process(program_path(3), o);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  // Comparing the whole list of names finds a removed settings file as well as an added file.
  // EXPECT is needed here and below, because the ASSERT macros return without a value and do not
  // compile in a function that returns a result.
  EXPECT_EQ(names, t.settings_file ? std::vector<std::string>{"zorv.ini"} : std::vector<std::string>{});
  if (t.settings_file) {
    EXPECT_EQ(dir.read("zorv.ini"), SETTINGS);
  }
  return r;
}

class StartUp : public ::testing::TestWithParam<startup_case> {};

// Runs one row of the three tables below, which share this body and are registered under separate
// prefixes.
TEST_P(StartUp, OutputAndExitCode) {
  const startup_case& t = GetParam();
  const process_result r = run_start_up(t);
  lines expected = t.expected;
  // A failed start-up ends before the assignment loop, so its expected output is complete as it
  // stands. The missing work file does not change the exit code, which remains 0.
  if (t.exit_code == 0) {
    // a successful start-up goes on to the assignment loop, which finds no work file
    const std::string work = t.settings_file ? "work.txt" : "worktodo.txt";
    // With SETTINGS the name comes from its WorkFile entry, otherwise it is the default. Both
    // lines are expected at verbosity 0 too.
    expected = expected + lines{"Can't open workfile " + work, "ERROR: get_next_assignment(): can't open \"" + work + "\""};
  }
  expect_lines(r.out, expected);
  EXPECT_EQ(r.exit_code, t.exit_code);
  // Errors and warnings are expected on standard output in their place among the other lines, so
  // the error stream has to stay empty even when the start fails.
  EXPECT_EQ(r.err, "");
}

const std::vector<std::string> no_args;
const std::map<std::string, std::string> no_env;

// The options are scanned from left to right before anything else is printed. A warning about the
// verbosity therefore stands above the build line, and an option that fails to parse ends the
// program with 1 and no build line.
std::vector<startup_case> option_cases() {
  const lines parse_d = {"ERROR: can't parse <device number> for option \"-d\""};
  const lines parse_v = {"ERROR: can't parse verbosity level for option \"-v\""};
  // The number rows mark the edges of the parser: a leading blank and a sign are accepted, a
  // trailing character or blank is not, and an empty value reads as 0. 2147483647 still parses and
  // is cut down to 3, while 2147483648 and -2147483649, one step outside 32 bits, are errors. 88
  // is exempt from the cut. In "-d -h" the second word is taken as the device number, so the
  // result is a parse error and not the help text.
  return {
      {"NoArguments", no_args, no_env, true, full_start(1), 0},
      {"Verbosity0OnlyBuildLine", {"-v", "0"}, no_env, true, quiet_head(), 0},
      {"Verbosity2ListsHeaderAndFormat", {"-v", "2"}, no_env, true, full_start(2), 0},
      {"VerbosityAboveMax", {"-v", "4"}, no_env, true, lines{"WARNING: maximum verbosity level is 3"} + full_start(3), 0},
      {"VerbosityInt32Max", {"-v", "2147483647"}, no_env, true,
       lines{"WARNING: maximum verbosity level is 3"} + full_start(3), 0},
      {"VerbosityNegative", {"-v", "-1"}, no_env, true, lines{"WARNING: minumum verbosity level is 0"} + quiet_head(), 0},
      {"VerbosityTestMode", {"-v", "88"}, no_env, true, full_start(88), 0},
      {"VerbosityBlankAndSign", {"-v", " +0"}, no_env, true, quiet_head(), 0},
      {"VerbosityEmptyIsZero", {"-v", ""}, no_env, true, quiet_head(), 0},
      {"LaterVerbosityWins", {"-v", "0", "-v", "1"}, no_env, true, full_start(1), 0},
      {"VerbosityTrailingCharacter", {"-v", "3x"}, no_env, true, parse_v, 1},
      {"VerbosityTrailingBlank", {"-v", "2 "}, no_env, true, parse_v, 1},
      {"VerbosityBeyondInt32", {"-v", "2147483648"}, no_env, true, parse_v, 1},
      {"VerbosityBelowInt32", {"-v", "-2147483649"}, no_env, true, parse_v, 1},
      {"VerbosityBeyondInt64", {"-v", "99999999999999999999"}, no_env, true, parse_v, 1},
      {"VerbosityMissing", {"-v"}, no_env, true, {"ERROR: no verbosity level specified for option \"-v\""}, 1},
      {"DeviceMissing", {"-v", "0", "-d"}, no_env, true, {"ERROR: no device number specified for option \"-d\""}, 1},
      {"DeviceUnparsable", {"-d", "0x"}, no_env, true, parse_d, 1},
      {"DeviceValueConsumesHelp", {"-d", "-h"}, no_env, true, parse_d, 1},
      {"DeviceErrorBeforeHelp", {"-d", "x", "-h"}, no_env, true, parse_d, 1},
      {"VerbosityErrorAfterWarning", {"-v", "9", "-v", "a"}, no_env, true,
       lines{"WARNING: maximum verbosity level is 3"} + parse_v, 1},
      {"DeviceEmptyIsZero", {"-d", "", "-v", "0"}, no_env, true, quiet_head(), 0},
      {"OtherArgumentsIgnored", {"-hx", "-vx", "-v", "0", "-nocheck", "-gs", "foo", "-", "--timertest2", "-H"}, no_env,
       true, quiet_head(), 0},
  };
}

// The last argument turns the case name into the end of the test name, as in
// Options/StartUp.OutputAndExitCode/NoArguments. Names must therefore be unique within a table and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Options, StartUp, ::testing::ValuesIn(option_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Starts without zorv.ini, where each setting falls back to its default. The same warnings are
// expected at both verbosity levels: on their own when quiet, and mixed into the listing
// otherwise.
std::vector<startup_case> settings_cases() {
  const lines warnings = {
      "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)",
      "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)",
      "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)",
      "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)",
      "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default",
      "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default",
      "WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default",
      "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default",
      "WARNING, no GPUProgressHeader specified in zorv.ini, using default",
      "WARNING, no ProgressFormat specified in zorv.ini, using default",
      "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default",
  };
  // Settings are read and listed one at a time, so a warning stands directly above the line of its
  // setting. Two kinds break the pattern: the missing user and computer IDs are shown as "(none)"
  // without a warning, and the header and format give a warning without a line, because verbosity
  // 1 does not list them.
  const lines listing = {
      build_line(),
      "",
      "Compiletime options",
      "  THREADS_PER_BLOCK         256",
      "  MORE_CLASSES              enabled",
      "",
      "Runtime options",
      "  GPU Sieving               enabled",
      "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)",
      "  GPUSievePrimes            depends on worktodo entry",
      "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)",
      "  GPUSieveSize              128M bits",
      "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)",
      "  GPUSieveProcessSize       8K bits",
      "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)",
      "  WorkFile                  worktodo.txt",
      "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default",
      "  Checkpoints               enabled",
      "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default",
      "  CheckpointDelay           30s",
      "WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default",
      "  StopAfterFactor           bitlevel",
      "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default",
      "  PrintMode                 full",
      "  V5UserID                  (none)",
      "  ComputerID                (none)",
      "WARNING, no GPUProgressHeader specified in zorv.ini, using default",
      "WARNING, no ProgressFormat specified in zorv.ini, using default",
      "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default",
      "  TimeStampInResults        no",
  };
  // With false for the settings file, the test expects worktodo.txt in the closing messages, which
  // also shows that the default name from the warning is the one used.
  return {
      {"Verbosity0WithoutSettingsFile", {"-v", "0"}, no_env, false, quiet_head() + warnings, 0},
      {"Verbosity1WithoutSettingsFile", no_args, no_env, false,
       listing + versions("4.20", "4.20") + device("2.0", 1024, MP_2_0) + lines{""}, 0},
  };
}

INSTANTIATE_TEST_SUITE_P(Settings, StartUp, ::testing::ValuesIn(settings_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// How far the output gets before the error fixes the order of the checks: driver version, runtime
// version, selecting the device, compute capability, threads per block, then the host buffer and
// the device buffer. Moving a check in the program changes the lines expected before its error.
// Most failures also have a quiet twin, since verbosity 0 must not hide an error.
std::vector<startup_case> device_cases() {
  const lines driver_error = {"ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!",
                              "       Please update your graphics driver."};
  const lines runtime_error = {"ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!"};
  const lines cc1_error = {"Sorry, devices with compute capability 1.x are not supported!"};
  // The empty line belongs to the error and is expected in quiet mode as well, where it follows
  // the empty line of quiet_head.
  const lines threads_error = {"", "ERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock"};
  const lines set_device_error = {"cudaSetDevice(0) failed", cuda_error_line(cudaErrorInvalidDevice)};
  const lines host_alloc_error = {"ERROR: cudaHostAlloc(h_RES) failed", cuda_error_line(cudaErrorMemoryAllocation)};
  const lines malloc_error = {"ERROR: cudaMalloc(d_RES) failed", cuda_error_line(cudaErrorMemoryAllocation)};
  // Takes the capability as text because the message names that of the device, which differs
  // between the two cases that use it.
  const auto no_kernel_error = [](const std::string& capability) {
    return lines{"ERROR: this build has no kernels for compute capability " + capability +
                 "; the lowest it serves is 2.0"};
  };
  const lines v1 = listing_head(1);
  const lines ok_versions = versions("4.20", "4.20");
  const std::vector<std::string> quiet = {"-v", "0"};
  // The limits are tried from both sides. A driver at 4.19 is refused and a newer one accepted,
  // while the runtime must equal 4.20 and is refused when older or newer. 255 threads per block
  // fall one short of the 256 compiled in, and exactly 256 pass. Where driver and runtime are both
  // wrong, just the driver error is expected.
  return {
      {"DriverBelowToolkit", no_args, {{"ZORV_CPU_DRIVER_VERSION", "4019"}}, true,
       v1 + versions("4.20", "4.19") + driver_error, 1},
      {"DriverBelowToolkitQuiet", quiet, {{"ZORV_CPU_DRIVER_VERSION", "4019"}}, true, quiet_head() + driver_error, 1},
      {"DriverAboveToolkit", no_args, {{"ZORV_CPU_DRIVER_VERSION", "5000"}}, true,
       v1 + versions("4.20", "5.0") + device("2.0", 1024, MP_2_0) + lines{""}, 0},
      {"RuntimeOlder", no_args, {{"ZORV_CPU_RUNTIME_VERSION", "4010"}}, true,
       v1 + versions("4.10", "4.20") + runtime_error, 1},
      {"RuntimeNewer", no_args, {{"ZORV_CPU_RUNTIME_VERSION", "5000"}}, true,
       v1 + versions("5.0", "4.20") + runtime_error, 1},
      {"DriverCheckedBeforeRuntime", quiet,
       {{"ZORV_CPU_RUNTIME_VERSION", "4010"}, {"ZORV_CPU_DRIVER_VERSION", "4019"}}, true, quiet_head() + driver_error, 1},
      {"ComputeCapability1Refused", no_args, {{"ZORV_CPU_COMPUTE_CAPABILITY", "1.3"}}, true,
       v1 + ok_versions + lines{"", "CUDA device info", "  name                      *", "  compute capability        1.3"} +
           cc1_error,
       1},
      {"ComputeCapability1RefusedQuiet", quiet, {{"ZORV_CPU_COMPUTE_CAPABILITY", "1.3"}}, true, quiet_head() + cc1_error, 1},
      {"ComputeCapability21", no_args, {{"ZORV_CPU_COMPUTE_CAPABILITY", "2.1"}}, true,
       v1 + ok_versions + device("2.1", 1024, "  number of multiprocessors 2 (96 shader cores)") + lines{""}, 0},
      {"ComputeCapability30", no_args, {{"ZORV_CPU_COMPUTE_CAPABILITY", "3.0"}}, true,
       v1 + ok_versions + device("3.0", 1024, "  number of multiprocessors 2 (384 shader cores)") + lines{""}, 0},
      {"ComputeCapability35UnknownCores", no_args, {{"ZORV_CPU_COMPUTE_CAPABILITY", "3.5"}}, true,
       v1 + ok_versions + device("3.5", 1024, "  number of mutliprocessors 2 (unknown number of shader cores)") + lines{""},
       0},
      {"ThreadsPerBlock255Refused", no_args, {{"ZORV_CPU_MAX_THREADS_PER_BLOCK", "255"}}, true,
       v1 + ok_versions + device("2.0", 255, MP_2_0) + threads_error, 1},
      {"ThreadsPerBlock255RefusedQuiet", quiet, {{"ZORV_CPU_MAX_THREADS_PER_BLOCK", "255"}}, true,
       quiet_head() + threads_error, 1},
      {"ThreadsPerBlock256Accepted", no_args, {{"ZORV_CPU_MAX_THREADS_PER_BLOCK", "256"}}, true,
       v1 + ok_versions + device("2.0", 256, MP_2_0) + lines{""}, 0},
      {"SetDeviceFails", no_args, {{"ZORV_CPU_FAIL", "setdevice"}}, true, v1 + ok_versions + set_device_error, 1},
      {"SetDeviceFailsQuiet", quiet, {{"ZORV_CPU_FAIL", "setdevice"}}, true, quiet_head() + set_device_error, 1},
      {"NoSuchDevice", {"-v", "0", "-d", "1"}, no_env, true,
       quiet_head() + lines{"cudaSetDevice(1) failed", cuda_error_line(cudaErrorInvalidDevice)}, 1},
      {"LaterDeviceWins", {"-v", "0", "-d", "1", "-d", "0"}, no_env, true, quiet_head(), 0},
      {"LaterDeviceWinsFailing", {"-v", "0", "-d", "0", "-d", " -2"}, no_env, true,
       quiet_head() + lines{"cudaSetDevice(-2) failed", cuda_error_line(cudaErrorInvalidDevice)}, 1},
      {"HostAllocFails", no_args, {{"ZORV_CPU_FAIL", "hostalloc"}}, true,
       full_start(1) + host_alloc_error, 1},
      {"HostAllocFailsQuiet", quiet, {{"ZORV_CPU_FAIL", "hostalloc"}}, true, quiet_head() + host_alloc_error, 1},
      {"DeviceMallocFails", quiet, {{"ZORV_CPU_FAIL", "malloc"}}, true, quiet_head() + malloc_error, 1},
      // A device below the build's architectures: one line with both capabilities.
      {"NoKernelForTheDevice", no_args, {{"ZORV_CPU_COMPUTE_CAPABILITY", "3.5"}, {"ZORV_CPU_FAIL", "kernelimage"}}, true,
       v1 + ok_versions + device("3.5", 1024, "  number of mutliprocessors 2 (unknown number of shader cores)") +
           no_kernel_error("3.5"),
       1},
      {"NoKernelForTheDeviceQuiet", quiet, {{"ZORV_CPU_FAIL", "kernelimage"}}, true,
       quiet_head() + no_kernel_error("2.0"), 1},
  };
}

INSTANTIATE_TEST_SUITE_P(Device, StartUp, ::testing::ValuesIn(device_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// "-h" in every program: the banner names the base, then the licence notice,
// two empty lines and the usage lines; nothing else, not even the build line.
class Help : public ::testing::TestWithParam<int> {};

// Starts the program of each base with two argument lists. No settings file is written, and none
// of the warnings about a missing one may appear, so the help has to come before the settings are
// read.
TEST_P(Help, UsageAndExitCode) {
  const int base = GetParam();
  const std::string program = program_path(base);
  // In the second list "-h" follows a valid option and precedes "-d x", which would be a parse
  // error if the scan went on. The first element spells out its type because the element type of
  // the outer list is deduced from it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"-v", "2", "-h", "-d", "x"}}) {
    scratch_dir dir;
    process_options o;
    o.args = args;
    o.env = neutral_env;
    o.cwd = dir.path();
    const process_result r = run_process(program, o);
    EXPECT_EQ(r.exit_code, 0);
    const lines l = split_lines(r.out);
    // One banner line, three licence lines and seven usage lines. This has to be an ASSERT, as the
    // fixed indexes below would otherwise read past the end of a shorter output.
    ASSERT_EQ(l.size(), 11u) << r.out;
    const std::string banner = "zorv-tiq" + std::to_string(base) + " v0.26";
    EXPECT_EQ(l[0].compare(0, banner.size(), banner), 0) << l[0];
    // At least two characters must follow the version, so a banner that ends there, or after a
    // single blank, does not pass.
    EXPECT_GT(l[0].size(), banner.size() + 1) << "the banner carries the authors' notice";
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(l[i].empty()) << "licence line " << i;
    // The usage line repeats the path the program was started with, not a fixed name. The last
    // entry means that the text ends with an empty line.
    const lines usage = {"",
                         "",
                         "Usage: " + program + " [options]",
                         "  -h                     display this help and exit",
                         "  -d <device number>     specify the device number used by this program",
                         "  -v <number>            set verbosity (min = 0, default = 1, max = 3)",
                         ""};
    // Skips the banner and the licence lines, whose wording is not compared, and checks the rest
    // exactly.
    EXPECT_EQ(lines(l.begin() + 4, l.end()), usage);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

// A program has to be built for each of these bases, since the test starts them all through
// program_path.
INSTANTIATE_TEST_SUITE_P(Bases, Help, ::testing::Values(3, 5, 6, 10, 12));

}  // namespace
