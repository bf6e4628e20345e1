// zorv.ini: every key's range, default and warning, the key matching rules,
// the piece-wise reading of long lines, and the listing at each verbosity.
// Each case writes a small zorv.ini into a fresh directory, runs
// read_settings there and compares the whole printed output and the fields.
#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "files/settings.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::scratch_dir;
using zorv::test::working_directory;

// The fields read_settings fills.
struct settings_fields {
  // Runs from 0 to 1075000. A number outside that range is moved to the nearer end with a warning,
  // and a missing key gives 82486.
  int sieve_primes;
  // 1 when no usable GPUSievePrimes line exists, and the listing then says "depends on worktodo
  // entry" instead of a number. A number in the file gives 0, even when that number is 0 or had to
  // be clamped.
  int sieve_primes_auto;
  // Held in bits, while zorv.ini gives it in units of 2^20 bits: GPUSieveSize=96 becomes 96 << 20
  // = 100663296. The accepted range in the file is 4 to 128.
  int sieve_size;
  // Held in bits, while zorv.ini gives it in units of 2^10 bits: GPUSieveProcessSize=16 becomes
  // 16384. The file value is clamped to 8..64, rounded down to a multiple of 8, and replaced by 8
  // when it doesn't divide the sieve size.
  int sieve_process_size;
  // Holds at most 49 characters; a longer name in the file is cut without a warning.
  std::string work_file;
  int checkpoints;
  // Seconds, clamped to 0..900; a missing key gives 30.
  int checkpoint_delay;
  // 0 is listed as "disabled", 1 as "bitlevel" and 2 as "class". Anything else is not clamped to
  // the nearer end but falls back to 1, so both 3 and -1 give 1.
  int stop_after_factor;
  // 0 is listed as "full" and 1 as "compact"; a value out of range falls back to 0.
  int print_mode;
  // Like computer_id, this may be absent from the file: the field is then empty, no warning is
  // printed, and the listing shows "(none)".
  std::string v5_user_id;
  std::string computer_id;
  // Like progress_format, this appears in the listing from verbosity 2 on, in quotes, though the
  // warning for a missing key is printed at verbosity 0 as well.
  std::string progress_header;
  std::string progress_format;
  int time_stamp_in_results;
};

// A complete file without a single warning, every value off its default.
const std::vector<std::pair<std::string, std::string>> complete_lines = {
    {"GPUSievePrimes", "GPUSievePrimes=50000\n"},
    {"GPUSieveSize", "GPUSieveSize=96\n"},
    {"GPUSieveProcessSize", "GPUSieveProcessSize=16\n"},
    {"WorkFile", "WorkFile=work.txt\n"},
    {"Checkpoints", "Checkpoints=0\n"},
    {"CheckpointDelay", "CheckpointDelay=120\n"},
    {"StopAfterFactor", "StopAfterFactor=2\n"},
    {"PrintMode", "PrintMode=1\n"},
    {"V5UserID", "V5UserID=alice\n"},
    {"ComputerID", "ComputerID=box1\n"},
    {"GPUProgressHeader", "GPUProgressHeader=hdr\n"},
    {"ProgressFormat", "ProgressFormat=fmt %C\n"},
    {"TimeStampInResults", "TimeStampInResults=1\n"},
};

// What complete_lines must produce. The initializer is positional, so its order has to follow the
// fields of settings_fields, and a value changed in complete_lines has to be changed here and in
// complete_listing_v2 too. The two sizes are shifted from the units of the file to bits.
settings_fields complete_values() {
  return {50000, 0, 96 << 20, 16 << 10, "work.txt", 0, 120, 2, 1, "alice", "box1", "hdr", "fmt %C", 1};
}

// These two texts are compared as fields and also stand, in quotes, inside default_listing_v2, so
// a change to either one must be made in both places.
const char* const DEFAULT_HEADER = "    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes";
const char* const DEFAULT_FORMAT = "%C/4620 |    %n | %ts | %e | %rM/s |     %s";

// What a run with no usable line at all must produce. It is the only base value with
// sieve_primes_auto set to 1, because here GPUSievePrimes is missing. 128 << 20 is 134217728 bits
// and 8 << 10 is 8192 bits.
settings_fields default_values() {
  return {82486, 1, 128 << 20, 8 << 10, "worktodo.txt", 1, 30, 1, 0, "", "", DEFAULT_HEADER, DEFAULT_FORMAT, 0};
}

// `first` ahead of the complete file (the first converting line of a key
// wins), without the lines of the keys in `omit`; `last` after it.
std::string ini(const std::string& first, std::set<std::string> omit = {}, const std::string& last = "") {
  // The text in first normally ends with a newline; without one it would run into the first
  // complete line and hide that key. A case whose own line can't be converted must also name its
  // key in omit, or the lookup would go on to the complete line: "Checkpoints=yes" alone would end
  // up reading Checkpoints=0 and give no warning.
  std::string s = first;
  for (const auto& [key, line] : complete_lines)
    if (!omit.count(key)) s += line;
  // Every complete line ends with a newline, so last starts a line of its own. It may lack a
  // newline itself, which is how the cases for an unterminated last line are built.
  return s + last;
}

// Every warning of a run without a settings file, in order.
const std::string all_default_warnings =
    "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)\n"
    "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)\n"
    "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)\n"
    "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)\n"
    "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n"
    "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default\n"
    "WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default\n"
    "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default\n"
    "WARNING, no GPUProgressHeader specified in zorv.ini, using default\n"
    "WARNING, no ProgressFormat specified in zorv.ini, using default\n"
    "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default\n";

// A key's warning comes directly before its own line of the listing, so the two kinds of output
// are interleaved rather than grouped. At this verbosity the progress header and format give their
// warnings but have no line of their own.
const std::string default_listing_v1 =
    "\nRuntime options\n"
    "  GPU Sieving               enabled\n"
    "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)\n"
    "  GPUSievePrimes            depends on worktodo entry\n"
    "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)\n"
    "  GPUSieveSize              128M bits\n"
    "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)\n"
    "  GPUSieveProcessSize       8K bits\n"
    "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)\n"
    "  WorkFile                  worktodo.txt\n"
    "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n"
    "  Checkpoints               enabled\n"
    "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default\n"
    "  CheckpointDelay           30s\n"
    "WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default\n"
    "  StopAfterFactor           bitlevel\n"
    "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default\n"
    "  PrintMode                 full\n"
    "  V5UserID                  (none)\n"
    "  ComputerID                (none)\n"
    "WARNING, no GPUProgressHeader specified in zorv.ini, using default\n"
    "WARNING, no ProgressFormat specified in zorv.ini, using default\n"
    "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default\n"
    "  TimeStampInResults        no\n";

// Differs from the verbosity 1 text by the two quoted lines for GPUProgressHeader and
// ProgressFormat, each following its warning.
const std::string default_listing_v2 =
    "\nRuntime options\n"
    "  GPU Sieving               enabled\n"
    "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)\n"
    "  GPUSievePrimes            depends on worktodo entry\n"
    "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)\n"
    "  GPUSieveSize              128M bits\n"
    "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)\n"
    "  GPUSieveProcessSize       8K bits\n"
    "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)\n"
    "  WorkFile                  worktodo.txt\n"
    "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n"
    "  Checkpoints               enabled\n"
    "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default\n"
    "  CheckpointDelay           30s\n"
    "WARNING: Cannot read StopAfterFactor from zorv.ini, set to 1 by default\n"
    "  StopAfterFactor           bitlevel\n"
    "WARNING: Cannot read PrintMode from zorv.ini, set to 0 by default\n"
    "  PrintMode                 full\n"
    "  V5UserID                  (none)\n"
    "  ComputerID                (none)\n"
    "WARNING, no GPUProgressHeader specified in zorv.ini, using default\n"
    "  GPUProgressHeader         \"    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes\"\n"
    "WARNING, no ProgressFormat specified in zorv.ini, using default\n"
    "  ProgressFormat            \"%C/4620 |    %n | %ts | %e | %rM/s |     %s\"\n"
    "WARNING: Cannot read TimeStampInResults from zorv.ini, set to 0 by default\n"
    "  TimeStampInResults        no\n";

// Expected for a run at verbosity 3 as well, which pins down that the settings listing doesn't
// grow beyond verbosity 2. Values are shown in the units of the file (96M, 16K), not in the bits
// held by the fields.
const std::string complete_listing_v2 =
    "\nRuntime options\n"
    "  GPU Sieving               enabled\n"
    "  GPUSievePrimes            50000\n"
    "  GPUSieveSize              96M bits\n"
    "  GPUSieveProcessSize       16K bits\n"
    "  WorkFile                  work.txt\n"
    "  Checkpoints               disabled\n"
    "  CheckpointDelay           120s\n"
    "  StopAfterFactor           class\n"
    "  PrintMode                 compact\n"
    "  V5UserID                  alice\n"
    "  ComputerID                box1\n"
    "  GPUProgressHeader         \"hdr\"\n"
    "  ProgressFormat            \"fmt %C\"\n"
    "  TimeStampInResults        yes\n";

// One run of read_settings: the file it finds, the verbosity it runs at, and everything it must
// print and store.
struct settings_case {
  // Becomes part of the test name, so it must be unique among the cases and consist of letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  // std::nullopt means that no file is created, which is not the same as an empty string: that
  // creates a file of zero bytes. Both must lead to the same warnings and defaults, but the check
  // of the directory afterwards differs.
  std::optional<std::string> file;  // zorv.ini, or none
  int verbosity;
  // The whole of standard output, compared exactly, so an extra, missing or reordered warning
  // fails the case.
  std::string output;
  settings_fields expected;
};

// Takes the fields by value, so the change is made to a copy and the base value can be reused for
// the next case. A case thus states just the fields in which it departs from the complete file.
settings_fields with(settings_fields f, const std::function<void(settings_fields&)>& change) {
  change(f);
  return f;
}

// The same text saved with Windows line ends.
std::string crlf(const std::string& text) {
  // Expects text with bare newlines. Both arms of the conditional are written as std::string
  // because a string literal and a char have no fitting common type.
  std::string s;
  for (char ch : text) s += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return s;
}

// Most cases put a line ahead of the complete file, where it wins over the later line of the same
// key, and expect complete_values with that one effect applied. The other keys are present and
// valid, so a warning in the output can come only from the key under test.
std::vector<settings_case> settings_cases() {
  const settings_fields c = complete_values();
  // "Checkpoints=" has 12 characters, and 12 + 87 = 99 fills the piece that an integer lookup
  // reads at a time. The 0 is character 100 and falls into the next piece, so the key is found
  // with nothing but blanks behind it and counts as unreadable.
  const std::string blanks87(87, ' ');
  // "CheckpointDelay=" has 16 characters, so with 82 blanks the 1 is character 99 and the 2 is
  // character 100. The piece ends between the digits of 12, and the value read is 1.
  const std::string blanks82(82, ' ');
  // Fills exactly one piece of an integer lookup, so a key written right behind it stands at the
  // start of the next piece and matches although it is in the middle of a line.
  const std::string x99(99, 'x');
  // The same for string lookups, whose pieces are 249 characters long.
  const std::string y249(249, 'y');
  // 60 characters, longer than the 49 that the work file name keeps.
  const std::string long_name(60, 'w');
  // Longer than a string piece by itself. "GPUProgressHeader=" takes 18 of the 249 characters, so
  // 231 of the 300 remain as the value and the rest is dropped without a warning.
  const std::string long_header(300, 'h');
  return {
      {"CompleteFileIsQuiet", ini(""), 0, "", c},
      {"CompleteFileWithWindowsLineEndsIsQuiet", crlf(ini("")), 0, "", c},
      {"MissingFileTakesAllDefaults", std::nullopt, 0, all_default_warnings, default_values()},
      {"EmptyFileTakesAllDefaults", std::string(""), 0, all_default_warnings, default_values()},
      {"MissingFileListingAtVerbosity1", std::nullopt, 1, default_listing_v1, default_values()},
      {"MissingFileListingAtVerbosity2", std::nullopt, 2, default_listing_v2, default_values()},
      {"CompleteFileListingAtVerbosity3", ini(""), 3, complete_listing_v2, c},

      // GPUSievePrimes
      {"SievePrimesZeroSwitchesAutoOff", ini("GPUSievePrimes=0\n"), 0, "",
       with(c, [](auto& f) { f.sieve_primes = 0; })},
      {"SievePrimesNegative", ini("GPUSievePrimes=-5\n"), 0,
       "WARNING: Read GPUSievePrimes=-5 from zorv.ini, using min value (0)\n",
       with(c, [](auto& f) { f.sieve_primes = 0; })},
      {"SievePrimesAboveMax", ini("GPUSievePrimes=2000000\n"), 0,
       "WARNING: Read GPUSievePrimes=2000000 from zorv.ini, using max value (1075000)\n",
       with(c, [](auto& f) { f.sieve_primes = 1075000; })},
      {"SievePrimesMissingIsAuto", ini("", {"GPUSievePrimes"}), 1,
       "\nRuntime options\n"
       "  GPU Sieving               enabled\n"
       "WARNING: Cannot read GPUSievePrimes from zorv.ini, using default value (82486)\n"
       "  GPUSievePrimes            depends on worktodo entry\n"
       "  GPUSieveSize              96M bits\n"
       "  GPUSieveProcessSize       16K bits\n"
       "  WorkFile                  work.txt\n"
       "  Checkpoints               disabled\n"
       "  CheckpointDelay           120s\n"
       "  StopAfterFactor           class\n"
       "  PrintMode                 compact\n"
       "  V5UserID                  alice\n"
       "  ComputerID                box1\n"
       "  TimeStampInResults        yes\n",
       with(c, [](auto& f) {
         // The default number is stored along with the auto flag, so both fields differ from the
         // complete file here.
         f.sieve_primes = 82486;
         f.sieve_primes_auto = 1;
       })},

      // GPUSieveSize, and GPUSieveProcessSize against it
      {"SieveSizeAboveMax", ini("GPUSieveSize=200\n"), 0,
       "WARNING: Read GPUSieveSize=200 from zorv.ini, using max value (128)\n",
       with(c, [](auto& f) { f.sieve_size = 128 << 20; })},
      {"SieveSizeBelowMin", ini("GPUSieveSize=3\n"), 0,
       "WARNING: Read GPUSieveSize=3 from zorv.ini, using min value (4)\n",
       with(c, [](auto& f) { f.sieve_size = 4 << 20; })},
      {"ProcessSize24DoesNotDivide64", ini("GPUSieveSize=64\nGPUSieveProcessSize=24\n"), 0,
       "WARNING: GPUSieveProcessSize (24) must evenly divide GPUSieveSize.  Using 8 instead\n",
       with(c, [](auto& f) {
         // 64M bits are 65536K bits, and 65536 / 24 leaves a remainder, so the process size falls
         // back to 8. With 96M bits, as in the next case, 98304 / 24 = 4096 is exact and 24 is
         // kept.
         f.sieve_size = 64 << 20;
         f.sieve_process_size = 8 << 10;
       })},
      {"ProcessSize24Divides96", ini("GPUSieveProcessSize=24\n"), 0, "",
       with(c, [](auto& f) { f.sieve_process_size = 24 << 10; })},
      {"ProcessSize30With128", ini("GPUSieveSize=128\nGPUSieveProcessSize=30\n"), 0,
       "WARNING: Read GPUSieveProcessSize=30 from zorv.ini.  It must be a multiple of 8, using 24 instead\n"
       "WARNING: GPUSieveProcessSize (24) must evenly divide GPUSieveSize.  Using 8 instead\n",
       with(c, [](auto& f) {
         // Two adjustments in a row, each with its warning: 30 is rounded down to 24, and then 24
         // fails to divide 128M bits (131072 / 24 leaves a remainder), which gives 8. The second
         // warning names the rounded 24, not the 30 of the file.
         f.sieve_size = 128 << 20;
         f.sieve_process_size = 8 << 10;
       })},
      {"ProcessSize30With96", ini("GPUSieveProcessSize=30\n"), 0,
       "WARNING: Read GPUSieveProcessSize=30 from zorv.ini.  It must be a multiple of 8, using 24 instead\n",
       with(c, [](auto& f) { f.sieve_process_size = 24 << 10; })},
      {"ProcessSize100TakesMaxWhichDivides", ini("GPUSieveProcessSize=100\n"), 0,
       "WARNING: Read GPUSieveProcessSize=100 from zorv.ini, using max value (64)\n",
       with(c, [](auto& f) { f.sieve_process_size = 64 << 10; })},
      {"ProcessSizeBelowMin", ini("GPUSieveProcessSize=4\n"), 0,
       "WARNING: Read GPUSieveProcessSize=4 from zorv.ini, using min value (8)\n",
       with(c, [](auto& f) { f.sieve_process_size = 8 << 10; })},
      {"ProcessSizeChecksAdjustedSieveSize", ini("GPUSieveSize=2\nGPUSieveProcessSize=56\n"), 0,
       "WARNING: Read GPUSieveSize=2 from zorv.ini, using min value (4)\n"
       "WARNING: GPUSieveProcessSize (56) must evenly divide GPUSieveSize.  Using 8 instead\n",
       with(c, [](auto& f) {
         // The sieve size is settled first: 2 is raised to 4, that is 4096K bits. 56 is within
         // range and a multiple of 8, so it passes those checks, but 4096 / 56 leaves a remainder
         // and the process size becomes 8.
         f.sieve_size = 4 << 20;
         f.sieve_process_size = 8 << 10;
       })},
      {"ProcessSizeMissing", ini("", {"GPUSieveProcessSize"}), 0,
       "WARNING: Cannot read GPUSieveProcessSize from zorv.ini, using default value (8)\n",
       with(c, [](auto& f) { f.sieve_process_size = 8 << 10; })},

      // the key must start the line, in its exact case, right before "="
      {"KeyCaseBlanksAndPrefixesDoNotMatch",
       ini("gpusievesize=64\nGPUSieveSize =64\n GPUSieveSize=64\n#GPUSieveSize=64\nGPUSieveSizes=64\n", {"GPUSieveSize"}),
       0, "WARNING: Cannot read GPUSieveSize from zorv.ini, using default value (128)\n",
       with(c, [](auto& f) { f.sieve_size = 128 << 20; })},
      {"FirstConvertingLineWins", ini("PrintMode=x\nPrintMode=\nPrintMode=1\nPrintMode=0\n", {"PrintMode"}), 0, "",
       with(c, [](auto& f) { f.print_mode = 1; })},
      {"ValueScannedLikePercentD", ini("CheckpointDelay=  +45s\n"), 0, "",
       with(c, [](auto& f) { f.checkpoint_delay = 45; })},
      {"OverflowingValueCountsAsTooLarge", ini("CheckpointDelay=99999999999\n"), 0,
       "WARNING: Maximum value for CheckpointDelay is 900s\n", with(c, [](auto& f) { f.checkpoint_delay = 900; })},
      {"OverflowingValueCountsAsTooSmall", ini("GPUSievePrimes=-99999999999\n"), 0,
       "WARNING: Read GPUSievePrimes=-2147483648 from zorv.ini, using min value (0)\n",
       with(c, [](auto& f) { f.sieve_primes = 0; })},

      // the other integer keys
      {"CheckpointsOutOfRange", ini("Checkpoints=2\n"), 0,
       "WARNING: Checkpoints must be 0 or 1, enabled by default\n", with(c, [](auto& f) { f.checkpoints = 1; })},
      {"CheckpointsUnreadable", ini("Checkpoints=yes\n", {"Checkpoints"}), 0,
       "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n",
       with(c, [](auto& f) { f.checkpoints = 1; })},
      {"CheckpointDelayNegative", ini("CheckpointDelay=-1\n"), 0,
       "WARNING: Minimum value for CheckpointDelay is 0s\n", with(c, [](auto& f) { f.checkpoint_delay = 0; })},
      {"CheckpointDelayAboveMax", ini("CheckpointDelay=901\n"), 0,
       "WARNING: Maximum value for CheckpointDelay is 900s\n", with(c, [](auto& f) { f.checkpoint_delay = 900; })},
      {"CheckpointDelayMissing", ini("", {"CheckpointDelay"}), 0,
       "WARNING: Cannot read CheckpointDelay from zorv.ini, set to 30s by default\n",
       with(c, [](auto& f) { f.checkpoint_delay = 30; })},
      {"StopAfterFactorOutOfRange", ini("StopAfterFactor=3\n"), 0,
       "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n",
       with(c, [](auto& f) { f.stop_after_factor = 1; })},
      {"StopAfterFactorNegative", ini("StopAfterFactor=-1\n"), 0,
       "WARNING: StopAfterFactor must be 0, 1 or 2, set to 1 by default\n",
       with(c, [](auto& f) { f.stop_after_factor = 1; })},
      {"PrintModeOutOfRange", ini("PrintMode=2\n"), 0, "WARNING: PrintMode must be 0 or 1, set to 0 by default\n",
       with(c, [](auto& f) { f.print_mode = 0; })},
      {"TimeStampInResultsOutOfRange", ini("TimeStampInResults=5\n"), 0,
       "WARNING: TimeStampInResults must be 0 or 1, set to 0 by default\n",
       with(c, [](auto& f) { f.time_stamp_in_results = 0; })},
      {"OtherValuesListed",
       ini("Checkpoints=1\nStopAfterFactor=0\nPrintMode=0\nTimeStampInResults=0\nGPUSievePrimes=0\n"), 1,
       "\nRuntime options\n"
       "  GPU Sieving               enabled\n"
       "  GPUSievePrimes            0\n"
       "  GPUSieveSize              96M bits\n"
       "  GPUSieveProcessSize       16K bits\n"
       "  WorkFile                  work.txt\n"
       "  Checkpoints               enabled\n"
       "  CheckpointDelay           120s\n"
       "  StopAfterFactor           disabled\n"
       "  PrintMode                 full\n"
       "  V5UserID                  alice\n"
       "  ComputerID                box1\n"
       "  TimeStampInResults        no\n",
       with(c, [](auto& f) {
         // The explicit 0 is listed as the number 0, in contrast to the missing key, because
         // sieve_primes_auto stays 0. The other four values bring out the words of the listing
         // that the complete file doesn't show.
         f.sieve_primes = 0;
         f.checkpoints = 1;
         f.stop_after_factor = 0;
         f.print_mode = 0;
         f.time_stamp_in_results = 0;
       })},
      {"StopAfterFactorBitlevelListed", ini("StopAfterFactor=1\n"), 1,
       "\nRuntime options\n"
       "  GPU Sieving               enabled\n"
       "  GPUSievePrimes            50000\n"
       "  GPUSieveSize              96M bits\n"
       "  GPUSieveProcessSize       16K bits\n"
       "  WorkFile                  work.txt\n"
       "  Checkpoints               disabled\n"
       "  CheckpointDelay           120s\n"
       "  StopAfterFactor           bitlevel\n"
       "  PrintMode                 compact\n"
       "  V5UserID                  alice\n"
       "  ComputerID                box1\n"
       "  TimeStampInResults        yes\n",
       with(c, [](auto& f) { f.stop_after_factor = 1; })},

      // string keys
      {"EmptyWorkFileSkipped", ini("WorkFile=\nWorkFile=jobs.txt\n"), 0, "",
       with(c, [](auto& f) { f.work_file = "jobs.txt"; })},
      {"OnlyEmptyWorkFile", ini("WorkFile=\n", {"WorkFile"}), 0,
       "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)\n",
       with(c, [](auto& f) { f.work_file = "worktodo.txt"; })},
      {"EmptyWorkFileOnLastLineWithoutNewline", ini("", {"WorkFile"}, "WorkFile="), 0,
       "WARNING: can't read WorkFile from zorv.ini, using default (worktodo.txt)\n",
       with(c, [](auto& f) { f.work_file = "worktodo.txt"; })},
      {"WorkFileOnLastLineWithoutNewline", ini("", {"WorkFile"}, "WorkFile=jobs.txt"), 0, "",
       with(c, [](auto& f) { f.work_file = "jobs.txt"; })},
      {"WorkFileCutTo49", ini("WorkFile=" + long_name + "\n"), 0, "",
       with(c, [&](auto& f) { f.work_file = long_name.substr(0, 49); })},
      {"StringValuesVerbatim", ini("V5UserID= bob smith \nComputerID=a=b;c\n"), 0, "",
       with(c, [](auto& f) {
         // The value is everything after the "=" that follows the key, up to the line end: outer
         // blanks are kept, and a further "=" or a ";" is ordinary text.
         f.v5_user_id = " bob smith ";
         f.computer_id = "a=b;c";
       })},
      {"IdentityMissingIsEmptyWithoutWarning", ini("", {"V5UserID", "ComputerID"}), 0, "",
       with(c, [](auto& f) {
         // The expected output of this case is empty, unlike for the other missing keys: an absent
         // identity is a normal setup.
         f.v5_user_id = "";
         f.computer_id = "";
       })},
      {"HeaderAndFormatMissing", ini("", {"GPUProgressHeader", "ProgressFormat"}), 0,
       "WARNING, no GPUProgressHeader specified in zorv.ini, using default\n"
       "WARNING, no ProgressFormat specified in zorv.ini, using default\n",
       with(c, [](auto& f) {
         f.progress_header = DEFAULT_HEADER;
         f.progress_format = DEFAULT_FORMAT;
       })},

      // lines longer than a read piece
      {"IntegerKeySeesOnly99Characters", ini("Checkpoints=" + blanks87 + "0\n", {"Checkpoints"}), 0,
       "WARNING: Cannot read Checkpoints from zorv.ini, enabled by default\n",
       with(c, [](auto& f) { f.checkpoints = 1; })},
      {"IntegerValueCutAt99Characters", ini("CheckpointDelay=" + blanks82 + "12\n"), 0, "",
       with(c, [](auto& f) { f.checkpoint_delay = 1; })},
      {"IntegerKeyAfter99CharactersIsALine", ini(x99 + "PrintMode=0\n"), 0, "",
       with(c, [](auto& f) { f.print_mode = 0; })},
      {"StringKeyAfter249CharactersIsALine", ini(y249 + "ComputerID=deep\n"), 0, "",
       with(c, [](auto& f) { f.computer_id = "deep"; })},
      {"StringValueEndsWithItsPiece", ini("GPUProgressHeader=" + long_header + "\n"), 0, "",
       with(c, [&](auto& f) { f.progress_header = long_header.substr(0, 249 - 18); })},
  };
}

// GoogleTest finds this overload through the type of its argument and uses it when it prints a
// parameter. Without it, the parameter would be shown as a dump of its raw bytes.
void PrintTo(const settings_case& c, std::ostream* os) { *os << c.name; }

// Has no members: every case makes its own directory and run_state, so the cases can run in any
// order.
class SettingsFile : public ::testing::TestWithParam<settings_case> {};

// Runs read_settings once in a directory that holds at most zorv.ini, then checks four things: the
// return value, the exact output, the fields, and that the directory was left as it was.
TEST_P(SettingsFile, OutputAndFields) {
  const settings_case& t = GetParam();
  scratch_dir dir;
  if (t.file) dir.write("zorv.ini", *t.file);
  // read_settings gets no path and looks for zorv.ini in the current directory, hence the change
  // of directory before the call. Declared after dir, this object is destroyed before it.
  working_directory cwd(dir.path());

  run_state rs;
  init_run_state(&rs);
  // Set after init_run_state, so that the initialization can't overwrite it, and before
  // read_settings, which prints its listing according to it.
  rs.verbosity = t.verbosity;
  // The capture spans just the call and ends before the first check; otherwise the failure
  // messages of GoogleTest would be swallowed or mixed into the compared text.
  testing::internal::CaptureStdout();
  const int result = read_settings(&rs);
  const std::string out = testing::internal::GetCapturedStdout();

  // 0 is expected in every case, including the missing file: a setting that can't be read is
  // answered with a warning and a default, not with an error.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, t.output);
  const settings_fields& e = t.expected;
  EXPECT_EQ(rs.sieve_primes, e.sieve_primes);
  EXPECT_EQ(rs.sieve_primes_auto, e.sieve_primes_auto);
  EXPECT_EQ(rs.sieve_size, e.sieve_size);
  EXPECT_EQ(rs.sieve_process_size, e.sieve_process_size);
  // The char arrays are wrapped in std::string so that their contents are compared up to the
  // terminator.
  EXPECT_EQ(std::string(rs.work_file), e.work_file);
  EXPECT_EQ(rs.checkpoints, e.checkpoints);
  EXPECT_EQ(rs.checkpoint_delay, e.checkpoint_delay);
  EXPECT_EQ(rs.stop_after_factor, e.stop_after_factor);
  EXPECT_EQ(rs.print_mode, e.print_mode);
  EXPECT_EQ(std::string(rs.v5_user_id), e.v5_user_id);
  EXPECT_EQ(std::string(rs.computer_id), e.computer_id);
  EXPECT_EQ(std::string(rs.progress_header), e.progress_header);
  EXPECT_EQ(std::string(rs.progress_format), e.progress_format);
  EXPECT_EQ(rs.time_stamp_in_results, e.time_stamp_in_results);
  // No key of zorv.ini sets this name, so it must have its fixed value whatever the file contains.
  EXPECT_STREQ(rs.results_file, "results.txt");
  // The verbosity is an input of read_settings and must come back unchanged.
  EXPECT_EQ(rs.verbosity, t.verbosity);

  // the two text fields are cleared in full before they are filled
  for (size_t i = std::strlen(rs.progress_header); i < sizeof rs.progress_header; ++i)
    ASSERT_EQ(rs.progress_header[i], '\0') << i;
  // The index in the message shows where the first leftover byte stands, and ASSERT stops there
  // instead of reporting each byte of the tail.
  for (size_t i = std::strlen(rs.progress_format); i < sizeof rs.progress_format; ++i)
    ASSERT_EQ(rs.progress_format[i], '\0') << i;

  // the settings file is only read: unchanged, and nothing else appears
  std::vector<std::string> names;
  // The iteration order of a directory is unspecified, but the list needs no sorting because at
  // most one name is expected.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  if (t.file) {
    EXPECT_EQ(names, std::vector<std::string>{"zorv.ini"});
    EXPECT_EQ(dir.read("zorv.ini"), *t.file);
  } else {
    // A missing zorv.ini must not be created with the defaults.
    EXPECT_TRUE(names.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(settings_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The text fields are filled over whatever they held: a leftover text in
// progress_header or progress_format must not show through a shorter value.
TEST(SettingsFileFields, ShorterTextsReplaceLongerOnes) {
  scratch_dir dir;
  dir.write("zorv.ini", ini(""));
  working_directory cwd(dir.path());
  run_state rs;
  init_run_state(&rs);
  rs.verbosity = 0;
  // Fills all but the last byte. If the value were copied without a terminator, the comparison
  // below would see "hdr" followed by a run of z.
  std::memset(rs.progress_header, 'z', sizeof rs.progress_header - 1);
  std::memset(rs.progress_format, 'z', sizeof rs.progress_format - 1);
  std::memset(rs.v5_user_id, 'z', sizeof rs.v5_user_id - 1);
  // The capture keeps the test log quiet and its text is dropped, since the output for the
  // complete file is already compared in CompleteFileIsQuiet.
  testing::internal::CaptureStdout();
  read_settings(&rs);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(rs.progress_header, "hdr");
  EXPECT_STREQ(rs.progress_format, "fmt %C");
  EXPECT_STREQ(rs.v5_user_id, "alice");
}

// fcntl with F_GETFD fails with EBADF for a descriptor that isn't open; a failure for some other
// reason still counts as open.
bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// One lookup of "Key" in a stream that is already open and may be partly read.
struct int_lookup_case {
  const char* name;
  std::string file;
  int skip_lines;  // lines read before the lookup starts
  // 0 when a value was found and stored, 1 when no line gave one.
  int result;
  int value;       // 7 = untouched
};

// Prints the name of the case in messages, as the overload for settings_case does.
void PrintTo(const int_lookup_case& c, std::ostream* os) { *os << c.name; }

class IntSettingLookup : public ::testing::TestWithParam<int_lookup_case> {};

// read_int_setting takes over the stream: it searches from the current position and closes the
// file whether or not it finds the key. The test therefore never calls fclose, and a caller that
// wants another lookup has to open the file again.
TEST_P(IntSettingLookup, FromCurrentPositionAndClosesTheFile) {
  const int_lookup_case& t = GetParam();
  scratch_dir dir;
  dir.write("x.ini", t.file);
  FILE* f = std::fopen(dir.file("x.ini").c_str(), "r");
  ASSERT_NE(f, nullptr);
  // Longer than any line that is skipped, so one fgets call consumes exactly one line.
  char line[200];
  for (int i = 0; i < t.skip_lines; ++i) ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  // Taken before the lookup, because f must not be used any more once the stream is closed.
  const int fd = fileno(f);
  // No case expects a found value of 7, so a 7 afterwards shows that nothing was stored.
  int value = 7;
  EXPECT_EQ(read_int_setting("Key", &value, f), t.result);
  EXPECT_EQ(value, t.value);
  // Checked before anything else opens a file, since the system hands out the lowest free
  // descriptor number and a new file could get this one.
  EXPECT_FALSE(fd_is_open(fd));
}

// Among the cases, "Key=+" has a sign but no digit and so counts as no value, just like an empty
// one. StartsAtCurrentPosition skips "Key=1" and expects 2, which would fail if the lookup rewound
// the stream.
INSTANTIATE_TEST_SUITE_P(Cases, IntSettingLookup,
                         ::testing::Values(int_lookup_case{"Found", "a=1\nKey=42\n", 0, 0, 42},
                                           int_lookup_case{"LastLineWithoutNewline", "Key=-3", 0, 0, -3},
                                           int_lookup_case{"AbsentLeavesValue", "Keys=1\nkey=2\n", 0, 1, 7},
                                           int_lookup_case{"NonConvertingLeavesValue", "Key=\nKey=+\nKey=x1\n", 0, 1, 7},
                                           int_lookup_case{"EmptyFile", "", 0, 1, 7},
                                           int_lookup_case{"StartsAtCurrentPosition", "Key=1\nKey=2\n", 1, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct string_lookup_case {
  const char* name;
  std::optional<std::string> file;
  // The size of the buffer including the terminator: with 5, "abcdefghij" is stored as "abcd".
  unsigned max_len;
  // 0 when a value was stored, 1 otherwise; a file that doesn't exist gives 1 just like an absent
  // key.
  int result;
  std::string value;  // "untouched" when nothing is stored
};

void PrintTo(const string_lookup_case& c, std::ostream* os) { *os << c.name; }

class StringSettingLookup : public ::testing::TestWithParam<string_lookup_case> {};

// Unlike the integer lookup, this one is given a path and opens the file itself, so every call
// searches from the start.
TEST_P(StringSettingLookup, ValueAndResult) {
  const string_lookup_case& t = GetParam();
  scratch_dir dir;
  if (t.file) dir.write("x.ini", *t.file);
  // Larger than every max_len in the cases, so a value stored beyond its limit would show up in
  // the comparison instead of overrunning the array.
  char out[300];
  // Pre-filled to prove that a failed lookup leaves the caller's buffer alone, rather than storing
  // an empty string.
  std::strcpy(out, "untouched");
  EXPECT_EQ(read_string_setting(dir.file("x.ini").c_str(), "Key", out, t.max_len), t.result);
  EXPECT_EQ(std::string(out), t.value);
}

// The line end is removed and the value cut before the test for emptiness. So "Key=\r\n" is passed
// over in favour of the next line, and with a max_len of 1, where just the terminator fits, "abc"
// is cut to nothing and the lookup reports 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringSettingLookup,
    ::testing::Values(string_lookup_case{"MissingFile", std::nullopt, 50, 1, "untouched"},
                      string_lookup_case{"Found", "Key=abc\n", 50, 0, "abc"},
                      string_lookup_case{"OnlyOneNewlineRemoved", "Key=abc \n", 50, 0, "abc "},
                      string_lookup_case{"WindowsLineEndRemoved", "Key=abc\r\n", 50, 0, "abc"},
                      string_lookup_case{"EmptyBeforeWindowsLineEnd", "Key=\r\nKey=z\r\n", 50, 0, "z"},
                      string_lookup_case{"CarriageReturnInsideKept", "Key=a\rb\r\n", 50, 0, "a\rb"},
                      string_lookup_case{"CutToMaxLenMinusOne", "Key=abcdefghij\n", 5, 0, "abcd"},
                      string_lookup_case{"ExactlyMaxLenMinusOne", "Key=abcd\n", 5, 0, "abcd"},
                      string_lookup_case{"CutToNothingDoesNotCount", "Key=abc\n", 1, 1, "untouched"},
                      string_lookup_case{"EmptyValuesSkipped", "Key=\nKey=\nKey=z", 50, 0, "z"},
                      string_lookup_case{"OnlyEmptyValues", "Key=\nKey=", 50, 1, "untouched"},
                      string_lookup_case{"FirstNonEmptyWins", "Key=one\nKey=two\n", 50, 0, "one"},
                      string_lookup_case{"KeyMustBeFollowedByEquals", "Key =a\nKeyx=b\nkey=c\n", 50, 1, "untouched"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
