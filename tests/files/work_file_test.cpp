// The work file: choosing the next assignment (and the warnings for skipped
// lines), rewriting and clearing a line (compared byte for byte), and the
// replacement of the work file, which must leave the old file complete
// whenever it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "files/replace_file.h"
#include "files/work_file.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::read_file;
using zorv::test::scratch_dir;
using zorv::test::working_directory;

// Length counts the whole result, `start` included: long_text("FermatFactor=", 84, 'i') is the 13
// characters of the key and 71 times 'i'. A `start` longer than `length` would be cut. The line
// end isn't part of the count; callers append it.
std::string long_text(std::string start, size_t length, char fill) {
  start.resize(length, fill);
  return start;
}

// The results of one get_next_assignment() call. The defaults are odd values (-7 and 7, -1 for the
// code) that the expected assignments don't use, so a test can tell an output that was left alone
// from one that was written, even one written as 0.
struct next_assignment {
  int code = -1;
  int is_fermat = -7;
  uint32_t exponent = 7;
  int bit_min = -7;
  int bit_max = -7;
  uint64_t k_min = 7;
  uint64_t k_max = 7;
  std::string printed;
};

// Collects the outputs and the text on stdout, so a test can compare warnings as exact strings.
// The capture has to be ended by GetCapturedStdout() before the next one starts, which is why both
// calls stay in this helper.
next_assignment call_get_next(const char* work_file, int verbosity) {
  next_assignment r;
  testing::internal::CaptureStdout();
  r.code = get_next_assignment(work_file, &r.is_fermat, &r.exponent, &r.bit_min, &r.bit_max, &r.k_min, &r.k_max,
                               verbosity);
  r.printed = testing::internal::GetCapturedStdout();
  return r;
}

// Gives each test a scratch directory of its own and makes it the current one, so that "w.txt"
// passed to the functions and dir.write("w.txt") mean the same file. The order of the members
// matters: `cwd` is built from `dir` and is destroyed before it.
class WorkFile : public testing::Test {
 protected:
  scratch_dir dir;
  working_directory cwd{dir.path()};
};

TEST_F(WorkFile, SkipsCommentsBlanksAndUnsupportedLines) {
  dir.write("worktodo.txt",
            "// my assignments\n"
            "\n"
            "Factor=M1277,60,61\n"
            "FermatFactor=100,128,165\n"
            "FermatFactor=100,128,130 // take this\n"
            "FermatFactor=101,128,130\n");
  const next_assignment r = call_get_next("worktodo.txt", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.printed,
            "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: Use tarnek to factor Mersenne numbers\n"
            "WARNING: bit range isn't supported!\n"
            "         Ignoring TF exponent 100 from 2^128 to 2^165!\n"
            "WARNING: ignoring line 4 in \"worktodo.txt\"! Reason: invalid data\n");
  EXPECT_EQ(r.is_fermat, 1);
  EXPECT_EQ(r.exponent, 100u);
  EXPECT_EQ(r.bit_min, 128);
  EXPECT_EQ(r.bit_max, 130);
  // Both k limits are 0 when the line gives bit levels.
  EXPECT_EQ(r.k_min, 0u);
  EXPECT_EQ(r.k_max, 0u);

  // Verbosity 0 silences the warnings but must not change which line is chosen.
  const next_assignment quiet = call_get_next("worktodo.txt", 0);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.printed, "");
  EXPECT_EQ(quiet.exponent, 100u);
}

TEST_F(WorkFile, ReasonForEachSkippedLine) {
  struct skipped_case {
    std::string line;
    const char* reason;
  };
  // The reasons carry their own newline, so the comparison below covers the complete output.
  // "factor=anything" shows that the key is matched without regard to case and that the rest of
  // such a line isn't looked at. The range 128 to 128 is empty, hence invalid data. The last line
  // would be a valid assignment if it were simply cut, but a line that doesn't fit in one read is
  // refused as a whole.
  const skipped_case cases[] = {
      {"Fermat=100,128,130\n", "doesn't begin with Factor=\n"},
      {"FermatFactor=100,128\n", "invalid format\n"},
      {"factor=anything\n", "Use tarnek to factor Mersenne numbers\n"},
      {"FermatFactor=100,128,128\n", "invalid data\n"},
      {long_text("FermatFactor=100,128,130 // ", 150, 'x') + "\n", "line is too long\n"},
  };
  for (const skipped_case& c : cases) {
    // The supported line below the bad one proves that skipping consumes exactly the bad line: a
    // reader that lost its place would miss this assignment or print a second warning.
    dir.write("w.txt", c.line + "MMFactor=127,150,151\n");
    const next_assignment r = call_get_next("w.txt", 1);
    EXPECT_EQ(r.code, 0) << c.line;
    EXPECT_EQ(r.printed, std::string("WARNING: ignoring line 1 in \"w.txt\"! Reason: ") + c.reason) << c.line;
    EXPECT_EQ(r.is_fermat, 0);
    EXPECT_EQ(r.exponent, 127u);
    EXPECT_EQ(r.bit_min, 150);
    EXPECT_EQ(r.bit_max, 151);
  }
}

TEST_F(WorkFile, LineNumbersCountReads) {
  // a long line counts once, unless a tab in its rest ends the skipping
  dir.write("w.txt", long_text("// ", 150, 'c') + "\n" + "bad\n" + long_text("// ", 120, 'c') + "\tmore\n" +
                         "FermatFactor=100,128,130\n");
  const next_assignment r = call_get_next("w.txt", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.printed,
            "WARNING: ignoring line 2 in \"w.txt\"! Reason: doesn't begin with Factor=\n"
            "WARNING: ignoring line 4 in \"w.txt\"! Reason: doesn't begin with Factor=\n");
}

TEST_F(WorkFile, KLimitsOfTheLine) {
  dir.write("w.txt", "FermatFactor=50,1000000,2e6\n");
  const next_assignment r = call_get_next("w.txt", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.printed, "");
  // The levels are derived from the k limits and the exponent, here 50. 1000000 lies between 2^19
  // and 2^20, so the lower level is rounded down to 50 + 19 = 69; 2000000 lies between 2^20 and
  // 2^21, so the upper one is rounded up to 50 + 21 = 71.
  EXPECT_EQ(r.bit_min, 69);
  EXPECT_EQ(r.bit_max, 71);
  EXPECT_EQ(r.k_min, 1000000u);
  EXPECT_EQ(r.k_max, 2000000u);
}

TEST_F(WorkFile, MissingFileOrNoSupportedLine) {
  // Code 1 means that the file can't be opened. The message appears even at verbosity 0, unlike
  // the warnings for skipped lines.
  next_assignment r = call_get_next("missing.txt", 0);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.printed, "Can't open workfile missing.txt\n");
  EXPECT_EQ(r.exponent, 7u);  // untouched

  // Code 2 means that the file was read but holds no supported line. The third line has the right
  // form, yet its levels are refused, and nothing of it may reach the outputs. An empty file gives
  // the same code.
  dir.write("w.txt", "// nothing\n\nFermatFactor=100,100,110\n");
  r = call_get_next("w.txt", 0);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(r.exponent, 7u);
  EXPECT_EQ(r.bit_min, -7);

  dir.write("w.txt", "");
  EXPECT_EQ(call_get_next("w.txt", 1).code, 2);
}

// One call of modify_assignment() with the file before and after it. The kind, exponent, levels
// and k limits identify the line to change; they are what get_next_assignment() reports for it,
// not its text. FermatFactor=40,1000000,2000000 is therefore looked up with the levels 59 and 61.
struct rewrite_case {
  const char* name;
  std::string before;
  int is_fermat;
  uint32_t exponent;
  int bit_min;
  int bit_max;
  // A limit of 0 matches whatever the line holds; another value has to be equal to the line's own
  // limit. 999999 doesn't find a line with 1000000.
  uint64_t k_min;
  uint64_t k_max;
  // Decides between rewriting and clearing. For the levels 128 to 131, 129 rewrites the lower
  // level. A value not above `bit_min`, such as 0 or 128, clears the line, and so does one equal
  // to `bit_max`, because nothing is left to do.
  int new_bit_min;
  // 0 when the line was rewritten or cleared, 5 when no line matches.
  int code;
  std::string after;  // the whole work file afterwards
};

// These two strings have to be defined before `rewrite_cases`: the objects of one source file are
// initialised in the order of their definitions, and the table copies from them.
const std::string long_comment = long_text("// ", 150, 'c');
// What the rewrite keeps of an over-long line that it merely copies: the first 100 characters,
// then the line end.
const std::string long_comment_kept = long_comment.substr(0, 100) + "\n";

// An upper k limit is written out in digits if the new line still fits in 99 characters. After an
// 83 character prefix ",40,65,200000000" adds 16 and gives 99, so 2e8 becomes 200000000; after 84
// characters it would be 100, so the text "2e8" stays. A clear keeps the lines up to the nearest
// assignment above, supported or not, and removes those between. With no assignment above, it
// keeps the lines up to the first blank one; in the cases with neither, the single line above
// stays.
const rewrite_case rewrite_cases[] = {
    {"ModifyNormalisesTheLine", "// list\n  fermatfactor=N/A, 100, 128.0, 131 // from list\nMMFactor=127,150,151\n", 1,
     100, 128, 131, 0, 0, 129, 0, "// list\nFermatFactor=N/A,100,129,131 // from list\nMMFactor=127,150,151\n"},
    {"ModifyDropsTheLowerKLimit", "FermatFactor=40,1000000,2000000\n", 1, 40, 59, 61, 1000000, 2000000, 60, 0,
     "FermatFactor=40,60,2000000\n"},
    {"ModifyWritesKWithLlu", "FermatFactor=40,59,2e6 // k\n", 1, 40, 59, 61, 0, 0, 60, 0,
     "FermatFactor=40,60,2000000 // k\n"},
    {"ModifyKeepsAMissingNewline", "// a\nFermatFactor=100,128,131", 1, 100, 128, 131, 0, 0, 129, 0,
     "// a\nFermatFactor=100,129,131"},
    {"ModifyKeepsCrLf", "FermatFactor=100,128,131\r\n", 1, 100, 128, 131, 0, 0, 130, 0,
     "FermatFactor=100,130,131\r\n"},
    {"ModifyKeepsTheIdentifierVerbatim", "FermatFactor= my id ,100,128,131\n", 1, 100, 128, 131, 0, 0, 129, 0,
     "FermatFactor=my id ,100,129,131\n"},
    {"ModifyDoubleMersenne", "mmFACTOR=127,147,150\n", 0, 127, 147, 150, 0, 0, 148, 0, "MMFactor=127,148,150\n"},
    {"ModifyFirstOfTwoIdenticalLines", "FermatFactor=100,128,131\nFermatFactor=100,128,131\n", 1, 100, 128, 131, 0,
     0, 129, 0, "FermatFactor=100,129,131\nFermatFactor=100,128,131\n"},
    {"ModifyAnyKLimitMatchesZero", "FermatFactor=40,1000000,2000000\n", 1, 40, 59, 61, 0, 0, 60, 0,
     "FermatFactor=40,60,2000000\n"},
    {"ModifyAfterAnOverLongLine",
     long_comment + "\nFermatFactor=100,120,130 // next\nFermatFactor=100,128,131\n", 1, 100, 128, 131, 0, 0, 129,
     0, long_comment_kept + "FermatFactor=100,120,130 // next\nFermatFactor=100,129,131\n"},
    {"ModifyKeepsAnOverLongLastLine", "FermatFactor=100,128,131\n" + long_comment, 1, 100, 128, 131, 0, 0, 129, 0,
     "FermatFactor=100,129,131\n" + long_comment.substr(0, 100)},
    {"ModifyKeepsAnOverLongLineCutAtATab",
     "FermatFactor=100,128,131\n" + long_comment + "\trest\nnext\n", 1, 100, 128, 131, 0, 0, 129, 0,
     "FermatFactor=100,129,131\n" + long_comment_kept + "rest\nnext\n"},
    // clearing: the lines without an assignment directly above go with it
    {"ClearBelowAComment", "// c\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0, 0, 0, "// c\n"},
    {"ClearBackToTheFirstBlankLine", "// c1\n\n// c3\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0, 0, 0,
     "// c1\n\n"},
    {"ClearBackToTheAssignmentAbove",
     "FermatFactor=100,128,131\n// c2\n\n// c4\nFermatFactor=100,128,130\n// c6\n", 1, 100, 128, 130, 0, 0, 0, 0,
     "FermatFactor=100,128,131\n// c6\n"},
    {"ClearBackToAnUnsupportedAssignment", "FermatFactor=100,100,110\n// c\n\nFermatFactor=100,128,130\n", 1, 100,
     128, 130, 0, 0, 0, 0, "FermatFactor=100,100,110\n"},
    {"ClearAFactorLineIsNoAssignment", "Factor=M1277,60,61\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0, 0,
     0, "Factor=M1277,60,61\n"},
    {"ClearKeepsEverythingBelow",
     "// a\nFermatFactor=100,128,130\n// b\n\nbad line\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0, 130,
     0, "// a\n// b\n\nbad line\nFermatFactor=100,128,130\n"},
    {"ClearTakesAnOverLongLineAbove", "x\n\n" + long_comment + "\nFermatFactor=100,128,130\nz\n", 1, 100, 128, 130,
     0, 0, 0, 0, "x\n\nz\n"},
    {"ClearTheLastLineWithoutNewline", "A=1\nFermatFactor=100,128,130", 1, 100, 128, 130, 0, 0, 0, 0, "A=1\n"},
    {"ClearFirstOfTwoIdenticalLines", "FermatFactor=100,128,130\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0,
     0, 0, 0, "FermatFactor=100,128,130\n"},
    {"ClearOnNewBitMinAtOrBelowBitMin", "FermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0, 128, 0, ""},
    // no such line: the work file stays as it is
    {"NotFoundOtherKMin", "FermatFactor=40,1000000,2000000\n", 1, 40, 59, 61, 999999, 0, 60, 5,
     "FermatFactor=40,1000000,2000000\n"},
    {"NotFoundOtherKMax", "FermatFactor=40,1000000,2000000\n", 1, 40, 59, 61, 0, 2000001, 60, 5,
     "FermatFactor=40,1000000,2000000\n"},
    {"NotFoundOtherKind", "MMFactor=127,147,150\n", 1, 127, 147, 150, 0, 0, 148, 5, "MMFactor=127,147,150\n"},
    {"NotFoundOtherLevels", "// c\n\nFermatFactor=100,128,131\n", 1, 100, 128, 130, 0, 0, 0, 5,
     "// c\n\nFermatFactor=100,128,131\n"},
    // the new line reads back as the same assignment and ends where the old one did
    {"ModifyLineWithANul", std::string("FermatFactor=100,128,130") + '\0' + "junk\nMMFactor=31,51,52\n", 1, 100,
     128, 130, 0, 0, 129, 0, "FermatFactor=100,129,130\nMMFactor=31,51,52\n"},
    {"CopyOfALineWithANul", std::string("// a") + '\0' + "b\r\nFermatFactor=100,128,130\n", 1, 100, 128, 130, 0, 0,
     129, 0, "// a\r\nFermatFactor=100,129,130\n"},
    {"ModifyKeepsTheUpperTextWhenTheNumberWouldNotFit", long_text("FermatFactor=", 84, 'i') + ",40,64,2e8\n", 1, 40,
     64, 68, 0, 200000000, 65, 0, long_text("FermatFactor=", 84, 'i') + ",40,65,2e8\n"},
    {"ModifyKeepsTheUpperTextOfALargeRoundedK", "FermatFactor=40,64,4611686018427409000\n", 1, 40, 64, 103, 0,
     4611686018427410000u, 65, 0, "FermatFactor=40,65,4611686018427409000\n"},
    {"ModifyKeepsTheUpperTextBeforeATailThatWouldContinueIt", "FermatFactor=57,69,2e6e5\n", 1, 57, 69, 78, 0,
     2000000, 70, 0, "FermatFactor=57,70,2e6e5\n"},
    {"ModifyWritesTheNumberWhenItStillFits", long_text("FermatFactor=", 83, 'i') + ",40,64,2e8\n", 1, 40, 64, 68, 0,
     200000000, 65, 0, long_text("FermatFactor=", 83, 'i') + ",40,65,200000000\n"},
    {"ModifyACrLfLineOf99Characters", long_text("FermatFactor=", 90, 'i') + ",40,64,70\r\nx\r\n", 1, 40, 64, 70, 0, 0,
     65, 0, long_text("FermatFactor=", 90, 'i') + ",40,65,70\r\nx\r\n"},
    {"ClearACrLfLineOf99Characters", "// c\r\n\r\n" + long_text("FermatFactor=", 90, 'i') + ",40,64,70\r\nx\r\n", 1,
     40, 64, 70, 0, 0, 0, 0, "// c\r\n\r\nx\r\n"},
    {"CrLfEndsAnOverLongLine", "FermatFactor=100,128,131\r\n" + long_comment + "\r\nnext\r\n", 1, 100, 128, 131,
     0, 0, 129, 0, "FermatFactor=100,129,131\r\n" + long_comment.substr(0, 100) + "\r\nnext\r\n"},
    {"NotFoundOverLongAssignment", long_text("FermatFactor=100,128,130 //", 150, 'x') + "\n", 1, 100, 128, 130, 0, 0,
     0, 5, long_text("FermatFactor=100,128,130 //", 150, 'x') + "\n"},
};

// Found by googletest through the namespace of the type, so it must stay in the same one. Without
// it a failure would print the parameter as raw bytes.
void PrintTo(const rewrite_case& c, std::ostream* os) { *os << c.name; }

class Rewrite : public testing::TestWithParam<rewrite_case> {};

TEST_P(Rewrite, WholeFileAfterwards) {
  const rewrite_case& c = GetParam();
  // This suite doesn't derive from WorkFile, so it sets up its directory itself, in the same
  // order: the directory first, then the change into it.
  scratch_dir dir;
  working_directory cwd(dir.path());
  dir.write("worktodo.txt", c.before);
  testing::internal::CaptureStdout();
  const int code = modify_assignment("worktodo.txt", c.is_fermat, c.exponent, c.bit_min, c.bit_max, c.k_min,
                                     c.k_max, c.new_bit_min);
  // Nothing is printed, not even when no line matches; the code is the whole report.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(dir.read("worktodo.txt"), c.after);
  // Success turns the temporary file into the work file, so it is gone. With code 5 it has already
  // been written when the search reaches the end of the file without a match, and it stays behind.
  EXPECT_EQ(dir.exists("__worktodo__.tmp"), c.code != 0);
}

// The case name becomes part of the test name, as in
// WorkFile/Rewrite.WholeFileAfterwards/ModifyKeepsCrLf. googletest accepts just letters, digits
// and underscores there and needs each name to be unique, which binds new entries of the table.
INSTANTIATE_TEST_SUITE_P(WorkFile, Rewrite, testing::ValuesIn(rewrite_cases),
                         [](const testing::TestParamInfo<rewrite_case>& info) { return info.param.name; });

// Whatever the old line held, the rewritten one is the same assignment with
// the new lower level, read back as the next start reads it, and the line
// after it is untouched.
TEST_F(WorkFile, RewrittenLineReadsBackAsTheSameAssignment) {
  // The lines sit at the limits of the format: a NUL inside the line, a k limit too large to be
  // rounded without care, a tail that would continue the number, and lengths around 99 characters.
  // A prefix of 89 plus ",40,64,2e8" is exactly 99, so the number can't be written out in digits.
  const std::string lines[] = {
      "FermatFactor=40,64,70\n",
      std::string("FermatFactor=40,64,70") + '\0' + "junk\n",
      "FermatFactor=40,64,4611686018427409000 // k\n",
      "FermatFactor=40,64,2e8e5\n",
      long_text("FermatFactor=", 88, 'i') + ",40,64,2e8\n",
      long_text("FermatFactor=", 89, 'i') + ",40,64,2e8\n",
      long_text("FermatFactor=", 90, 'i') + ",40,64,70\r\n",
      "  mmfactor=31, 51.5, 3e6 \\ x\r\n",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    dir.write("w.txt", line + "MMFactor=127,150,151\n");
    // The key for the rewrite comes from the reader instead of constants, because this is the
    // round trip that has to work: what one start reads must find the line again.
    const next_assignment before = call_get_next("w.txt", 0);
    ASSERT_EQ(before.code, 0);
    ASSERT_EQ(modify_assignment("w.txt", before.is_fermat, before.exponent, before.bit_min, before.bit_max,
                                before.k_min, before.k_max, before.bit_min + 1),
              0);
    // Verbosity 1, so that a warning about the rewritten line would show up in `printed`.
    const next_assignment after = call_get_next("w.txt", 1);
    EXPECT_EQ(after.code, 0);
    EXPECT_EQ(after.printed, "");
    EXPECT_EQ(after.is_fermat, before.is_fermat);
    EXPECT_EQ(after.exponent, before.exponent);
    EXPECT_EQ(after.bit_min, before.bit_min + 1);
    EXPECT_EQ(after.bit_max, before.bit_max);
    // The rewrite puts a bit level in the place of the lower limit, so no lower k limit can come
    // back. The upper limit has to survive exactly.
    EXPECT_EQ(after.k_min, 0u);
    EXPECT_EQ(after.k_max, before.k_max);
    const std::string text = dir.read("w.txt");
    // The line end of the old line, two bytes for "\r\n" and otherwise one. The index needs a line
    // of at least two characters.
    const std::string end = line.substr(line.size() - (line[line.size() - 2] == '\r' ? 2 : 1));
    // The search finds the first line end in the file, and everything from there on must be the
    // old end plus the second line. A lost '\r' or a remainder of the old line would fail here.
    EXPECT_EQ(text.substr(text.find(end)), end + "MMFactor=127,150,151\n");
  }
}

// A line of 99 characters before "\r\n" fits in one read, as it does on
// Windows; so do the values of zorv.ini's string keys (tested there).
TEST_F(WorkFile, CrLfLineOf99CharactersIsNotTooLong) {
  // 90 characters of prefix and 9 of ",40,64,70" make the 99.
  dir.write("w.txt", long_text("FermatFactor=", 90, 'i') + ",40,64,70\r\n");
  const next_assignment r = call_get_next("w.txt", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.printed, "");
  EXPECT_EQ(r.bit_min, 64);
  EXPECT_EQ(r.bit_max, 70);
}

// The rewrite would truncate its temporary file before reading it: a work
// file of that name is refused, by any path that leads to it, and kept.
TEST_F(WorkFile, TemporaryFileIsNoWorkFile) {
  const std::string before = "// mine\nFermatFactor=100,128,131\n";
  // The second spelling names the same file through "./", so comparing the argument with the bare
  // name wouldn't be enough.
  for (const char* name : {"__worktodo__.tmp", "./__worktodo__.tmp"}) {
    SCOPED_TRACE(name);
    dir.write("__worktodo__.tmp", before);
    const next_assignment r = call_get_next(name, 1);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.printed,
              "ERROR: the work file can't be \"__worktodo__.tmp\", the name of the temporary file of its rewrite\n");
    // The rewrite refuses the name as well, not just the reader, with the same code 4 as when the
    // temporary file can't be created.
    EXPECT_EQ(modify_assignment(name, 1, 100, 128, 131, 0, 0, 129), 4);
    EXPECT_EQ(dir.read("__worktodo__.tmp"), before);
  }
}

TEST_F(WorkFile, DirectoryIsNoWorkFile) {
  // On Linux fopen() can open a directory for reading and just the reads fail. It must be reported
  // as a file that can't be opened, not as one without assignments (code 2).
  std::filesystem::create_directory(dir.file("w.txt"));
  const next_assignment r = call_get_next("w.txt", 1);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.printed, "Can't open workfile w.txt\n");
  EXPECT_EQ(modify_assignment("w.txt", 1, 100, 128, 131, 0, 0, 129), 3);
  // The work file is checked before the temporary file is created, so this failure leaves nothing
  // behind.
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
}

TEST_F(WorkFile, AfterAClearTheSecondOfTwoLinesIsNext) {
  // The identifiers aren't part of the key, so both lines match and the first one goes. They are
  // there to show which line is left; the third call then finds no match and returns 5.
  dir.write("w.txt", "FermatFactor=id1,100,128,130\nFermatFactor=id2,100,128,130\n");
  ASSERT_EQ(modify_assignment("w.txt", 1, 100, 128, 130, 0, 0, 0), 0);
  EXPECT_EQ(dir.read("w.txt"), "FermatFactor=id2,100,128,130\n");
  const next_assignment r = call_get_next("w.txt", 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.bit_min, 128);
  ASSERT_EQ(modify_assignment("w.txt", 1, 100, 128, 130, 0, 0, 0), 0);
  EXPECT_EQ(dir.read("w.txt"), "");
  EXPECT_EQ(modify_assignment("w.txt", 1, 100, 128, 130, 0, 0, 0), 5);
}

TEST_F(WorkFile, WorkFileInAnotherDirectory) {
  std::filesystem::create_directory(dir.file("sub"));
  dir.write("sub/w.txt", "FermatFactor=100,128,131\n");
  // The temporary file lies in the current directory, not beside the work file, so the replacement
  // has to work from one directory to another.
  EXPECT_EQ(modify_assignment("sub/w.txt", 1, 100, 128, 131, 0, 0, 129), 0);
  EXPECT_EQ(dir.read("sub/w.txt"), "FermatFactor=100,129,131\n");
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
}

TEST_F(WorkFile, MissingWorkFile) {
  // Code 3 means that the work file can't be opened; the attempt must not create it either.
  EXPECT_EQ(modify_assignment("missing.txt", 1, 100, 128, 131, 0, 0, 129), 3);
  EXPECT_FALSE(dir.exists("missing.txt"));
}

TEST_F(WorkFile, TemporaryFileCannotBeCreated) {
  const std::string before = "FermatFactor=100,128,131\n";
  dir.write("worktodo.txt", before);
  // A directory of that name blocks the creation of the file even for root, which removing write
  // permission wouldn't do.
  std::filesystem::create_directory(dir.file("__worktodo__.tmp"));
  EXPECT_EQ(modify_assignment("worktodo.txt", 1, 100, 128, 131, 0, 0, 129), 4);
  EXPECT_EQ(dir.read("worktodo.txt"), before);
}

// Sets the immutable attribute of a file for as long as it lives; even root
// can then not replace the file. Not every file system has the attribute.
class immutable_file {
 public:
  // `set_` remembers whether the attribute was really set, so the destructor doesn't touch a file
  // it hasn't locked. The attribute has to be cleared again, or the scratch directory couldn't be
  // deleted.
  explicit immutable_file(const std::string& path) : path_(path) { set_ = set(true); }
  ~immutable_file() {
    if (set_) set(false);
  }
  bool is_set() const { return set_; }

 private:
  // Returns false if any step fails, for example for a user without the privilege to set the
  // attribute. The file is opened read-only because an immutable file can't be opened for writing,
  // and the attribute must still be removable.
  bool set(bool on) {
    const int fd = open(path_.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      // The other attributes of the file are read first and passed back unchanged; just the one
      // bit is set or cleared.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }
  std::string path_;
  bool set_;
};

TEST_F(WorkFile, FailedReplacementLeavesTheOldWorkFileComplete) {
  const std::string before = "// keep\nFermatFactor=100,128,131\nMMFactor=127,147,150\n";
  dir.write("worktodo.txt", before);
  // Local to the test body, so the lock is released before the fixture removes its directory.
  immutable_file locked(dir.file("worktodo.txt"));
  if (!locked.is_set()) GTEST_SKIP() << "no immutable attribute on this file system";
  // Code 6 means that the new content was written but couldn't take the place of the work file.
  EXPECT_EQ(modify_assignment("worktodo.txt", 1, 100, 128, 131, 0, 0, 129), 6);
  EXPECT_EQ(dir.read("worktodo.txt"), before);
  // the new content waits in the temporary file
  EXPECT_EQ(dir.read("__worktodo__.tmp"), "// keep\nFermatFactor=100,129,131\nMMFactor=127,147,150\n");
}

// A directory on another file system than the scratch directory (/dev/shm is
// a tmpfs), removed with its content at the end.
class other_file_system_dir {
 public:
  other_file_system_dir(const std::string& here) {
    struct stat a, b;
    // Equal device numbers mean one file system, where a plain rename would do and the copying
    // wouldn't be tested. `path_` then stays empty, which tells the test to skip.
    if (stat("/dev/shm", &b) != 0 || stat(here.c_str(), &a) != 0 || a.st_dev == b.st_dev) return;
    std::string templ = "/dev/shm/zorv-test-XXXXXX";
    // mkdtemp() replaces the X characters in the string's own buffer, so `templ` holds the real
    // name afterwards.
    if (mkdtemp(templ.data()) != nullptr) path_ = templ;
  }
  ~other_file_system_dir() {
    // The overload with an error code reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(WorkFile, WorkFileOnAnotherFileSystem) {
  other_file_system_dir other(dir.path());
  if (other.path().empty()) GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string work = other.path() + "/worktodo.txt";
  {
    std::FILE* f = std::fopen(work.c_str(), "w");
    std::fputs("// a\nFermatFactor=100,128,131\n// b\n", f);
    std::fclose(f);
  }
  // rename() can't move a file to another file system, so the content is copied to a ".new" file
  // next to the work file first. Neither that file nor the temporary one may remain.
  EXPECT_EQ(modify_assignment(work.c_str(), 1, 100, 128, 131, 0, 0, 129), 0);
  EXPECT_EQ(read_file(work), "// a\nFermatFactor=100,129,131\n// b\n");
  EXPECT_FALSE(dir.exists("__worktodo__.tmp"));
  EXPECT_FALSE(std::filesystem::exists(work + ".new"));

  // the copy next to the work file can't be made: the old file stays complete
  std::filesystem::create_directory(work + ".new");
  // The line now starts at 129, as the first call left it, so the key has changed with it.
  EXPECT_EQ(modify_assignment(work.c_str(), 1, 100, 129, 131, 0, 0, 130), 6);
  EXPECT_EQ(read_file(work), "// a\nFermatFactor=100,129,131\n// b\n");
  EXPECT_EQ(dir.read("__worktodo__.tmp"), "// a\nFermatFactor=100,130,131\n// b\n");
}

// The copying fallback on its own (it runs only across file systems).
TEST_F(WorkFile, ReplaceByCopy) {
  dir.write("new.txt", "new content\n");
  dir.write("old.txt", "old content\n");
  // 0 is success: the target has the new content, and the source is removed as it would be by a
  // rename.
  EXPECT_EQ(replace_file_by_copy("new.txt", "old.txt"), 0);
  EXPECT_EQ(dir.read("old.txt"), "new content\n");
  EXPECT_FALSE(dir.exists("new.txt"));
  EXPECT_FALSE(dir.exists("old.txt.new"));

  dir.write("new.txt", "newer content\n");
  std::filesystem::create_directory(dir.file("old.txt.new"));
  // 1 is failure, and both files keep their content: the source may be removed just after the
  // target has been replaced, or the new content would be lost.
  EXPECT_EQ(replace_file_by_copy("new.txt", "old.txt"), 1);
  EXPECT_EQ(dir.read("old.txt"), "new content\n");
  EXPECT_EQ(dir.read("new.txt"), "newer content\n");

  EXPECT_EQ(replace_file_by_copy("missing.txt", "old.txt"), 1);
  EXPECT_EQ(dir.read("old.txt"), "new content\n");
}

}  // namespace
