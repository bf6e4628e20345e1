// The factor lines of a class and the result line of a bit level: console
// texts, results.txt lines (prefix, time stamps, marks, counts, k ranges) and
// a results file that cannot be written. Built for every base: the base is
// part of every line and of the factor names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/run_state.h"
#include "device/runtime.h"
#include "factor_kernels/result_buffer.h"
#include "report/factor_lines.h"
#include "tests/report/report_test_util.h"
#include "tests/support/known_factors.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::big;
using zorv::test::capture_stdout;

// A constant clock makes time stamps comparable as text. The stamp below is this moment in UTC, so
// it matches only while SetUp has set the time zone.
std::time_t fixed_clock() { return 1700000000; }  // Tue Nov 14 22:13:20 2023 UTC
const std::string STAMP = "[Tue Nov 14 22:13:20 2023]\n";
// The base is compiled in, so each build expects its own program name. The trailing blank
// separates it from the kernel name that follows.
const std::string TAG_BASE = "zorv-tiq" + std::to_string(BASE) + " 0.26 ";
// This is 2*k*(2^31-1)+1 with k = 20269004. It lies between 2^56 and 2^57, which is why the
// default level of the fixture is 56 to 57.
const char* const MM31_FACTOR = "87054709261955177";

// The k bounds of a level by their definitions, for the expected k ranges.
std::string gmp_k_range(bool fermat, unsigned exponent, int bit_min, int stage_bit_max) {
  // Big integers are needed because a level such as 190 starts from 2^189. For MM31 from 56 to 57
  // the bounds are floor(2^55/(2^31-1)) = 16777216 and floor(2^56/(2^31-1)) - 1 = 33554431. For
  // exponent 100 from 150 to 151 they are simply 2^50 and 2^51 - 1.
  big lo, hi;
  if (fermat) {
    mpz_ui_pow_ui(lo.v, 2, bit_min - exponent);
    mpz_ui_pow_ui(hi.v, 2, stage_bit_max - exponent);
  } else {
    big mersenne;
    mpz_ui_pow_ui(mersenne.v, 2, exponent);
    mpz_sub_ui(mersenne.v, mersenne.v, 1);
    mpz_ui_pow_ui(lo.v, 2, bit_min - 1);
    mpz_fdiv_q(lo.v, lo.v, mersenne.v);
    mpz_ui_pow_ui(hi.v, 2, stage_bit_max - 1);
    mpz_fdiv_q(hi.v, hi.v, mersenne.v);
  }
  // The upper power of two opens the next level, so the last k of this one is one less.
  mpz_sub_ui(hi.v, hi.v, 1);
  return "k range: " + lo.str() + " to " + hi.str() + " (" + std::to_string(stage_bit_max) + "-bit factors)";
}

class FactorLines : public testing::Test {
 protected:
  // Declaration order matters: cwd is built from the path of dir, and since members are destroyed
  // in reverse, it is gone before the scratch directory is.
  zorv::test::scratch_dir dir;
  zorv::test::working_directory cwd{dir.path()};
  run_state rs;

  void SetUp() override {
    // The zone has to be set before tzset reads it; otherwise the stamps would follow the local
    // time of the test machine.
    setenv("TZ", "UTC", 1);
    tzset();
    set_report_time_source(fixed_clock);
    // The state is initialised before any field is set, so the values the tests rely on are the
    // last ones written.
    init_run_state(&rs);
    ASSERT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&rs.h_RES), RES_BYTES, cudaHostAllocDefault), cudaSuccess);
    std::memset(rs.h_RES, 0, RES_BYTES);
    double_mersenne_31();
    // 960 is the count of a finished level: in the tables below 959 counts as cut short, while 960
    // and 961 do not.
    rs.classes_done = 960;
    rs.stop_after_factor = 1;
    rs.print_mode = 0;
    rs.time_stamp_in_results = 0;
  }
  // The fixed clock is a global setting, so it is taken out again to keep it from reaching tests
  // outside this fixture.
  void TearDown() override {
    cudaFreeHost(rs.h_RES);
    set_report_time_source(nullptr);
  }

  void double_mersenne_31() {
    rs.is_fermat = 0;
    rs.exponent = 31;
    rs.bit_min = 56;
    rs.stage_bit_max = 57;
    std::strcpy(rs.assignment_name, "MM31");
    std::strcpy(rs.kernel_name, "tarnek_barrett89_M31gs");
  }
  // Sets a level one bit wide. The kernel name is only text for the report lines here; no kernel
  // runs, so it need not suit the exponent.
  void generalized_fermat(unsigned exponent, int bit_min) {
    rs.is_fermat = 1;
    rs.exponent = exponent;
    rs.bit_min = bit_min;
    rs.stage_bit_max = bit_min + 1;
    std::snprintf(rs.assignment_name, sizeof rs.assignment_name, "k*2^%u+1", exponent);
    std::strcpy(rs.kernel_name, "tarnek_barrett96_F32_63gs");
  }
  std::string factor(int index, const char* decimal) {
    return capture_stdout([&] { report_factor(&rs, index, decimal); });
  }
  std::string result(int factors) {
    return capture_stdout([&] { report_run_result(&rs, factors); });
  }
  std::string results_txt() { return dir.read("results.txt"); }
  // The mark goes directly behind the upper bit level, so "*" gives "TF:56:57*:".
  std::string mm31_tag(const char* mark = "") {
    return std::string(" [TF:56:57") + mark + ":" + TAG_BASE + "tarnek_barrett89_M31gs]\n";
  }
};

// The console line ends after the factor; the bracket with level, program and kernel goes to the
// file only.
TEST_F(FactorLines, DoubleMersenneFactor) {
  EXPECT_EQ(factor(0, MM31_FACTOR), "MM31 has a factor: 87054709261955177\n");
  EXPECT_EQ(results_txt(), "MM31 has a factor: 87054709261955177" + mm31_tag());
}

TEST_F(FactorLines, AppendsToAnExistingFile) {
  dir.write("results.txt", "earlier line\n");
  factor(0, MM31_FACTOR);
  EXPECT_EQ(results_txt(), "earlier line\nMM31 has a factor: 87054709261955177" + mm31_tag());
}

TEST_F(FactorLines, GeneralizedFermatFactorsAreNamedByTheirIndex) {
  int tested = 0;
  for (const auto& row : zorv::test::load_known_factors()) {
    if (!row.fermat || row.base != BASE) continue;
    generalized_fermat(row.n, row.bits - 1);
    // The record number cycles through the available records, so the name is tried from different
    // places in the buffer without running past its end.
    const int index = tested % RES_FACTOR_RECORDS;
    // The factor is stored as a binary number in the record that the index selects, in addition to
    // being passed as decimal text. Index and record must agree for the name to belong to this
    // factor.
    zorv::test::store_result_number(rs.h_RES, res_factor_record(index), big(row.q.c_str()));
    dir.write("results.txt", "");
    const std::string name = "GF(" + std::to_string(row.m) + "," + std::to_string(BASE) + ")";
    EXPECT_EQ(factor(index, row.q.c_str()), name + " has a factor: " + row.q + "\n");
    EXPECT_EQ(results_txt(), name + " has a factor: " + row.q + " [TF:" + std::to_string(row.bits - 1) + ":" +
                                 std::to_string(row.bits) + ":" + TAG_BASE + "tarnek_barrett96_F32_63gs]\n");
    ++tested;
  }
  // Rows of other bases are skipped, so without a minimum a missing or unsuitable fixture file
  // would let the test pass without checking anything.
  EXPECT_GE(tested, 2) << "fixtures at " << ZORV_FIXTURES_DIR;
}

TEST_F(FactorLines, PrefixAndTimeStamps) {
  struct row {
    const char* user;
    const char* computer;
    std::string prefix;
  };
  // The prefix needs both the user and the computer name; with either one empty it is dropped
  // whole, not shortened.
  const row rows[] = {
      {"alice", "box1", "UID: alice/box1, "},
      {"alice", "", ""},
      {"", "box1", ""},
  };
  for (const row& r : rows) {
    dir.write("results.txt", "");
    std::strcpy(rs.v5_user_id, r.user);
    std::strcpy(rs.computer_id, r.computer);
    rs.time_stamp_in_results = 1;
    std::string console;
    // Indexes 0, 1 and 2 act as three factors of one class: only index 0 writes a time stamp, and
    // the result line then writes its own.
    for (int i = 0; i < 3; ++i) console += factor(i, MM31_FACTOR);
    console += result(3);
    const std::string factor_line = "MM31 has a factor: 87054709261955177";
    EXPECT_EQ(console, factor_line + "\n" + factor_line + "\n" + factor_line + "\n" + "found 3 factors for MM31 in " +
                           gmp_k_range(false, 31, 56, 57) + " [" + TAG_BASE + "tarnek_barrett89_M31gs]\n")
        << "console lines never carry the prefix";
    EXPECT_EQ(results_txt(), STAMP + r.prefix + factor_line + mm31_tag() + r.prefix + factor_line + mm31_tag() +
                                 r.prefix + factor_line + mm31_tag() + STAMP + r.prefix + "found 3 factors for MM31 in " +
                                 gmp_k_range(false, 31, 56, 57) + " [" + TAG_BASE + "tarnek_barrett89_M31gs]\n")
        << "user \"" << r.user << "\" computer \"" << r.computer << "\"";
  }
}

TEST_F(FactorLines, WriteTimeStamp) {
  std::FILE* f = std::tmpfile();
  write_time_stamp(f);
  // Switching a stream from writing to reading requires a repositioning call in between; this one
  // also goes back to the start of the stamp.
  std::rewind(f);
  char text[64] = "";
  ASSERT_NE(std::fgets(text, sizeof text, f), nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(text), STAMP);
}

TEST_F(FactorLines, TwelveFactorsShowTenAndCountTheRest) {
  std::strcpy(rs.v5_user_id, "alice");
  std::strcpy(rs.computer_id, "box1");
  std::string console;
  for (int i = 0; i < 10; ++i) console += factor(i, MM31_FACTOR);
  // With a null text the index is the total number of factors found. Ten have been listed, so 12
  // leaves 2 to be counted in a single line, which has the prefix but no bracket.
  console += factor(12, nullptr);
  std::string expected_console, expected_file;
  for (int i = 0; i < 10; ++i) {
    expected_console += "MM31 has a factor: 87054709261955177\n";
    expected_file += "UID: alice/box1, MM31 has a factor: 87054709261955177" + mm31_tag();
  }
  EXPECT_EQ(console, expected_console + "MM31: 2 additional factors not shown\n");
  EXPECT_EQ(results_txt(), expected_file + "UID: alice/box1, MM31: 2 additional factors not shown\n");
}

TEST_F(FactorLines, AdditionalFactorsNameTheGeneralizedFermatAssignment) {
  generalized_fermat(63, 80);
  rs.time_stamp_in_results = 1;
  // 25 - 10 = 15. No single factor is meant here, so the line uses the assignment name and not a
  // GF(m,base) name.
  EXPECT_EQ(factor(25, nullptr), "k*2^63+1: 15 additional factors not shown\n");
  EXPECT_EQ(results_txt(), "k*2^63+1: 15 additional factors not shown\n") << "no time stamp after the first line";
}

// In this mode the leading newline belongs to index 0 alone; the second factor follows without a
// blank line.
TEST_F(FactorLines, CompactModeStartsTheFirstFactorOnANewLine) {
  rs.print_mode = 1;
  EXPECT_EQ(factor(0, MM31_FACTOR), "\nMM31 has a factor: 87054709261955177\n");
  EXPECT_EQ(factor(1, MM31_FACTOR), "MM31 has a factor: 87054709261955177\n");
}

TEST_F(FactorLines, MarkOfALevelCutShortAfterAFactor) {
  struct row {
    int stop_after_factor, classes_done;
    const char* mark;
  };
  // The mark needs both conditions: stop_after_factor equal to 2 and fewer than 960 classes done.
  // Values 1 and 0 leave it out even when the level is incomplete.
  const row rows[] = {{2, 959, "*"}, {2, 1, "*"}, {2, 960, ""}, {1, 959, ""}, {0, 500, ""}};
  for (const row& r : rows) {
    dir.write("results.txt", "");
    rs.stop_after_factor = r.stop_after_factor;
    rs.classes_done = r.classes_done;
    factor(0, MM31_FACTOR);
    EXPECT_EQ(results_txt(), "MM31 has a factor: 87054709261955177" + mm31_tag(r.mark))
        << "StopAfterFactor " << r.stop_after_factor << ", " << r.classes_done << " classes";
  }
}

TEST_F(FactorLines, ResultLines) {
  const std::string mm_range = gmp_k_range(false, 31, 56, 57);
  const std::string mm_tag = " [" + TAG_BASE + "tarnek_barrett89_M31gs]";
  struct row {
    int factors, classes_done;
    std::string text;
  };
  // "(partially tested)" appears only when factors were found and fewer than 960 classes were
  // done; no factor after 12 classes is reported without it. The singular is used for exactly one
  // factor.
  const row rows[] = {
      {0, 960, "no factor for MM31 in " + mm_range + mm_tag},
      {0, 12, "no factor for MM31 in " + mm_range + mm_tag},
      {1, 960, "found 1 factor for MM31 in " + mm_range + mm_tag},
      {2, 960, "found 2 factors for MM31 in " + mm_range + mm_tag},
      {10, 961, "found 10 factors for MM31 in " + mm_range + mm_tag},
      {12, 960, "found 12 factors for MM31 in " + mm_range + mm_tag},
      {1, 959, "found 1 factor for MM31 in " + mm_range + " (partially tested)" + mm_tag},
      {12, 40, "found 12 factors for MM31 in " + mm_range + " (partially tested)" + mm_tag},
  };
  std::strcpy(rs.v5_user_id, "alice");
  std::strcpy(rs.computer_id, "box1");
  for (const row& r : rows) {
    dir.write("results.txt", "");
    rs.classes_done = r.classes_done;
    EXPECT_EQ(result(r.factors), r.text + "\n");
    EXPECT_EQ(results_txt(), "UID: alice/box1, " + r.text + "\n");
  }
}

TEST_F(FactorLines, ResultLineKRanges) {
  struct row {
    bool fermat;
    unsigned exponent;
    int bit_min;
    uint64_t line_k_min, line_k_max;
    std::string range;  // empty: the level's own bounds
  };
  // A limit of 0 leaves that side at the level's own bound, and a limit narrows the range only if
  // it lies inside it. For exponent 100 the level runs from about 1126T to 2251T, so 2000T to
  // 2200T replaces both ends, while 1000T to 3000T changes nothing. The short T form appears where
  // both ends are whole multiples of 10^12; a limit beside an uneven bound is written in full
  // digits.
  const row rows[] = {
      {true, 63, 80, 0, 0, ""},
      {true, 100, 150, 0, 0, ""},
      {true, 100, 163, 0, 0, ""},  // k_max 2^64 - 1
      {false, 127, 190, 0, 0, ""},
      {true, 100, 150, 2000000000000000ull, 2200000000000000ull, "k range: 2000T to 2200T (151-bit factors)"},
      {true, 100, 150, 1000000000000000ull, 3000000000000000ull, ""},  // limits outside the level
      {true, 100, 150, 0, 2000000000000000ull, "k range: 1125899906842624 to 2000000000000000 (151-bit factors)"},
      {true, 30, 70, 1000000000, 1000000000000ull, "k range: 1099511627776 to 1000000000000 (71-bit factors)"},
      {true, 30, 70, 1500000000000ull, 0, "k range: 1500000000000 to 2199023255551 (71-bit factors)"},
      {true, 30, 70, 0, 2000000000000ull, "k range: 1099511627776 to 2000000000000 (71-bit factors)"},
  };
  for (const row& r : rows) {
    dir.write("results.txt", "");
    if (r.fermat)
      generalized_fermat(r.exponent, r.bit_min);
    else {
      rs.is_fermat = 0;
      rs.exponent = r.exponent;
      rs.bit_min = r.bit_min;
      rs.stage_bit_max = r.bit_min + 1;
      std::snprintf(rs.assignment_name, sizeof rs.assignment_name, "MM%u", r.exponent);
    }
    rs.line_k_min = r.line_k_min;
    rs.line_k_max = r.line_k_max;
    const std::string range =
        r.range.empty() ? gmp_k_range(r.fermat, r.exponent, r.bit_min, r.bit_min + 1) : r.range;
    // The kernel name is read from the run state because the double Mersenne row does not set it
    // and keeps the one from the row before.
    EXPECT_EQ(result(0), "no factor for " + std::string(rs.assignment_name) + " in " + range + " [" + TAG_BASE +
                             rs.kernel_name + "]\n");
  }
}

// A results file that cannot be written: the console line comes first, then
// a warning that carries the lost line.
TEST_F(FactorLines, UnwritableResultsFile) {
  // The warning repeats the line as the file would have had it, with prefix and bracket. The time
  // stamp is left out although time stamps are switched on.
  const std::string warning = "WARNING: can't append to \"results.txt\", this line is not saved: ";
  const std::string factor_line = "MM31 has a factor: 87054709261955177";
  const std::string result_text = "found 1 factor for MM31 in " + gmp_k_range(false, 31, 56, 57) + " [" + TAG_BASE +
                                  "tarnek_barrett89_M31gs]";
  std::strcpy(rs.v5_user_id, "alice");
  std::strcpy(rs.computer_id, "box1");
  rs.time_stamp_in_results = 1;

  // All three kinds of line go through each failure: a factor, the count of further factors (11 -
  // 10 = 1) and the result. The console text must come out unchanged ahead of the warning.
  auto check = [&](const char* what) {
    EXPECT_EQ(factor(0, MM31_FACTOR), factor_line + "\n" + warning + "UID: alice/box1, " + factor_line + mm31_tag())
        << what;
    EXPECT_EQ(factor(11, nullptr),
              "MM31: 1 additional factors not shown\n" + warning + "UID: alice/box1, MM31: 1 additional factors not shown\n")
        << what;
    EXPECT_EQ(result(1), result_text + "\n" + warning + "UID: alice/box1, " + result_text + "\n") << what;
  };

  std::filesystem::create_directory(dir.file("results.txt"));  // does not open
  check("a directory named results.txt");
  // The name has to be free again before the link can be created under it.
  std::filesystem::remove(dir.file("results.txt"));

  // Short lines stay in the stdio buffer, so this error may show up only when the stream is
  // flushed or closed. A check of the open call alone would miss it.
  std::filesystem::create_symlink("/dev/full", dir.file("results.txt"));  // opens, but writes fail
  check("a full device");
}

}  // namespace
