// The work-line grammar: result codes, fields, k values and their bit levels,
// the tail kept for the rewrite, over-long lines, and the supported ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "files/work_line.h"
#include "tests/support/scratch_dir.h"

namespace {

using zorv::test::scratch_dir;

// What one read of a file and its parse gave, and what the next read gets.
struct parse_result {
  // No table expects -1, so a case whose text could not be read fails on its code instead of
  // passing by chance.
  int code = -1;
  assignment_line line{};
  std::string copy;
  std::string tail;
  std::string next_read;
};

// Runs one line through the same steps for every test: write the text to a scratch file, take one
// fgets, parse, then take a second fgets from the same stream. The second read is the only sign of
// how far parse_work_line moved the file position. Results are copied into strings because the
// line buffers end with this function.
parse_result parse_first_read(const std::string& text) {
  scratch_dir dir;
  dir.write("work.txt", text);
  FILE* f = std::fopen(dir.file("work.txt").c_str(), "r");
  EXPECT_NE(f, nullptr);
  parse_result r;
  // fgets stores at most one character less than the size it gets, so the extra byte makes room
  // for WORK_LINE_READ characters plus the terminator.
  char line[WORK_LINE_READ + 1];
  char copy[WORK_LINE_READ + 1];
  char* tail = nullptr;
  std::memset(&r.line, 0x5A, sizeof r.line);  // fields the parser fails to set show up
  if (std::fgets(line, sizeof line, f) == nullptr) {
    ADD_FAILURE() << "nothing to read";
    std::fclose(f);
    return r;
  }
  r.code = parse_work_line(f, &r.line, copy, &tail, line);
  r.copy = copy;
  // Only codes 0 and 2 mean a parsed assignment. For the others the tail stays empty here,
  // whatever the pointer holds, so no test depends on it.
  if ((r.code == 0 || r.code == 2) && tail != nullptr) r.tail = tail;
  char next[WORK_LINE_READ + 1];
  // The text "<end>" stands for end of file, which keeps it distinct from an empty string and lets
  // a table name it as an expected value.
  r.next_read = std::fgets(next, sizeof next, f) != nullptr ? next : "<end>";
  std::fclose(f);
  return r;
}

// One line and all that should come out of it. In the table kind is 1 for MMFactor and 2 for
// FermatFactor. Both k values are 0 when the line gives bit levels directly; otherwise they hold
// the rounded k bounds, and the bit levels are derived from them. The identifier is compared
// exactly, so the blank in "N/A " counts.
struct parsed_case {
  const char* text;
  int code;
  int kind;
  uint32_t exponent;
  int bit_min;
  int bit_max;
  uint64_t k_min;
  uint64_t k_max;
  const char* id;
  const char* tail;
};

// Lines that parse (codes 0 and 2): every field and the tail.
const parsed_case parsed_cases[] = {
    {"FermatFactor=100,128,165\n", 0, 2, 100, 128, 165, 0, 0, "", "\n"},
    {"fermatfactor=  N/A ,100,128,130\n", 0, 2, 100, 128, 130, 0, 0, "N/A ", "\n"},
    {"FermatFactor=100,128,130 // note\n", 0, 2, 100, 128, 130, 0, 0, "", " // note\n"},
    {"FermatFactor=100,128,130 \\\\ a,b\n", 0, 2, 100, 128, 130, 0, 0, "", " \\\\ a,b\n"},
    {"FermatFactor=id,100,128,130 // x,y\n", 0, 2, 100, 128, 130, 0, 0, "id", " // x,y\n"},
    {"FermatFactor=100, 128.9, 130.2\n", 0, 2, 100, 128, 130, 0, 0, "", "\n"},
    {"FermatFactor=100xyz,128abc,130 tail\n", 0, 2, 100, 128, 130, 0, 0, "", " tail\n"},
    {"FERMATFACTOR=100,128,130", 0, 2, 100, 128, 130, 0, 0, "", ""},
    {" \t FermatFactor=100,128,130\r\n", 0, 2, 100, 128, 130, 0, 0, "", "\r\n"},
    {"MMfactor=127,147,191\n", 0, 1, 127, 147, 191, 0, 0, "", "\n"},
    {"FermatFactor=100,-0.5,1\n", 0, 2, 100, 0, 1, 0, 0, "", "\n"},
    // k values: bit level e + floor(log2 k_min), e + ceil(log2 k_max), one more for MM
    {"FermatFactor=40,1000000,2000000\n", 0, 2, 40, 59, 61, 1000000, 2000000, "", "\n"},
    {"MMFactor=61,1000000,2000000\n", 0, 1, 61, 81, 83, 1000000, 2000000, "", "\n"},
    // MM levels end about 2^(k's bits - p) above a power of two of k: the level
    // of the formula moves down (lower k) or up (upper k) to the one holding k
    {"MMFactor=31,1099511627776,1099511727776\n", 0, 1, 31, 71, 73, 1099511627776u, 1099511727776u, "", "\n"},
    {"MMFactor=31,1099511628000,1099511629000\n", 0, 1, 31, 71, 73, 1099511628000u, 1099511629000u, "", "\n"},
    {"MMFactor=31,2147483648,2147483649\n", 0, 1, 31, 62, 64, 2147483648u, 2147483649u, "", "\n"},
    {"MMFactor=31,4611686018427387904,4611686018428387904\n", 0, 1, 31, 93, 95, 4611686018427388000u,
     4611686018428388000u, "", "\n"},
    {"MMFactor=31,1000000,1048576\n", 0, 1, 31, 51, 53, 1000000, 1048576, "", "\n"},
    {"MMFactor=61,549755813888,1099511627776\n", 0, 1, 61, 101, 103, 549755813888u, 1099511627776u, "", "\n"},
    // around 2^60 both logarithms round to 60: one level by the formula, two in truth
    {"MMFactor=61,1152921504606846000,1152921504606848000\n", 0, 1, 61, 121, 123, 1152921504606846000u,
     1152921504606848000u, "", "\n"},
    {"MMFactor=31,20269000,20269010\n", 0, 1, 31, 56, 57, 20269000, 20269010, "", "\n"},
    {"FermatFactor=40,1000000,2e6\n", 0, 2, 40, 59, 61, 1000000, 2000000, "", "\n"},
    // an upper k that is a power of two is the first k of the next level
    {"FermatFactor=10,1000,2147483648\n", 0, 2, 10, 19, 42, 1000, 2147483648u, "", "\n"},
    {"FermatFactor=10,1000,2147483649\n", 0, 2, 10, 19, 42, 1000, 2147483649u, "", "\n"},
    {"FermatFactor=10,2147483648,2147483649\n", 0, 2, 10, 41, 42, 2147483648u, 2147483649u, "", "\n"},
    {"FermatFactor=10,2147483647,4294967296\n", 0, 2, 10, 40, 43, 2147483647u, 4294967296u, "", "\n"},
    {"FermatFactor=40,1000000,1048576\n", 0, 2, 40, 59, 61, 1000000, 1048576u, "", "\n"},
    // rounding of k: nearest integer below 10^15, nearest multiple of 1000 above
    {"FermatFactor=10,1234.5,1e6\n", 0, 2, 10, 20, 30, 1235, 1000000, "", "\n"},
    {"FermatFactor=10,1234.4,1e6\n", 0, 2, 10, 20, 30, 1234, 1000000, "", "\n"},
    {"FermatFactor=10,1000000000000499,2e15\n", 0, 2, 10, 59, 61, 1000000000000000u, 2000000000000000u, "", "\n"},
    {"FermatFactor=10,1000000000000500,2e15\n", 0, 2, 10, 59, 61, 1000000000001000u, 2000000000000000u, "", "\n"},
    {"FermatFactor=10,1000,1e19\n", 0, 2, 10, 19, 74, 1000, 10000000000000000000u, "", "\n"},
    // 2^60 + 24 is nearest to the double 2^60: log2 is exactly 60, but the k
    // lies in level 71; so does 2^60 - 1000 at the lower end, in level 70
    {"FermatFactor=10,1000,1152921504606846999\n", 0, 2, 10, 19, 71, 1000, 1152921504606847000u, "", "\n"},
    {"FermatFactor=10,1152921504606846000,1152921504606849000\n", 0, 2, 10, 69, 71, 1152921504606846000u,
     1152921504606849000u, "", "\n"},
    // the exponent as a 32-bit strtoul reads it
    {"FermatFactor=4294967295,1,2\n", 0, 2, 4294967295u, 1, 2, 0, 0, "", "\n"},
    {"FermatFactor=-1,1,2\n", 0, 2, 4294967295u, 1, 2, 0, 0, "", "\n"},
    {"FermatFactor=-4294967295,1,2\n", 0, 2, 1, 1, 2, 0, 0, "", "\n"},
};

// Case names in the test list: the line, with its control characters escaped.
std::string escaped(const char* text) {
  // Escaping keeps each printed case on one line; a raw line feed or carriage return would break
  // up the listing.
  std::string s;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\n': s += "\\n"; break;
      case '\r': s += "\\r"; break;
      case '\t': s += "\\t"; break;
      default: s += *p;
    }
  }
  return s;
}

// GoogleTest finds this overload through the namespace of the argument type, so it has to stay in
// the same namespace as parsed_case. Without it the struct would be shown as raw bytes.
void PrintTo(const parsed_case& c, std::ostream* os) { *os << escaped(c.text); }

class ParsedLines : public testing::TestWithParam<parsed_case> {};

// Worked example for a line with k values: FermatFactor=40,1000000,2000000 has log2 values of
// about 19.93 and 20.93. The lower one goes down to 19 and the upper one up to 21, giving levels
// 40+19=59 and 40+21=61. MMFactor=61 with the same k adds one more bit: 61+19+1=81 and 61+21+1=83.
TEST_P(ParsedLines, FieldsAndTail) {
  const parsed_case& c = GetParam();
  const parse_result r = parse_first_read(c.text);
  // The code is asserted first because the fields mean nothing after a refusal; they may still
  // hold the 0x5A fill, and comparing them would only bury the real failure.
  ASSERT_EQ(r.code, c.code);
  EXPECT_EQ(r.line.kind, c.kind);
  // A minus sign wraps modulo 2^32 instead of being refused: -1 becomes 4294967295, and
  // -4294967295 becomes 2^32 - 4294967295 = 1.
  EXPECT_EQ(r.line.exponent, c.exponent);
  EXPECT_EQ(r.line.bit_min, c.bit_min);
  EXPECT_EQ(r.line.bit_max, c.bit_max);
  EXPECT_EQ(r.line.k_min, c.k_min);
  // The k bounds pass through a double before they are rounded. For 1152921504606846999 the
  // nearest double is 2^60 = 1152921504606846976, and its nearest multiple of 1000 is
  // 1152921504606847000, the value expected here.
  EXPECT_EQ(r.line.k_max, c.k_max);
  EXPECT_STREQ(r.line.assignment_id, c.id);
  EXPECT_EQ(r.tail, c.tail);
  // The copy must hold the line as it was read, line end included. Comparing it with the whole
  // text works only while every text in the table fits into one read.
  EXPECT_EQ(r.copy, c.text);
}

INSTANTIATE_TEST_SUITE_P(WorkLine, ParsedLines, testing::ValuesIn(parsed_cases));

// A line that gives no assignment, with its code. By the table, 7 is a blank line, 8 a comment, 3
// a line without a known keyword and its equals sign, 4 a wrong number of fields or a field that
// is not a number, and 6 numbers that can be read but are out of range.
struct refused_case {
  const char* text;
  int code;
};

const refused_case refused_cases[] = {
    {"\n", 7},
    {"   \t \n", 7},
    {"// a comment\n", 8},
    {"  \\\\ a comment\n", 8},
    {"Fermat=100,128,130\n", 3},
    {"FermatFactor 100,128,130\n", 3},
    {"x FermatFactor=100,128,130\n", 3},
    {"FermatFactor=\n", 4},
    {"FermatFactor=   \n", 4},
    {"FermatFactor=100,128\n", 4},
    {"FermatFactor=a,100,128,130,131\n", 4},
    {"FermatFactor=100 // a,b,c\n", 4},
    {"FermatFactor=100,128,130,x\n", 4},  // identifier 100, exponent 128, lower 130, upper x
    {"FermatFactor=x,128,130\n", 4},
    {"FermatFactor=,128,130\n", 4},
    {"FermatFactor=100,abc,130\n", 4},
    {"FermatFactor=100,128,\n", 4},
    {"FermatFactor=4294967296,1,2\n", 6},
    {"FermatFactor=-4294967296,1,2\n", 6},
    {"FermatFactor=99999999999999999999999,1,2\n", 6},
    {"FermatFactor=100,999,1000000\n", 6},
    {"FermatFactor=100,-1,130\n", 6},
    {"FermatFactor=100,128,256\n", 6},
    {"FermatFactor=100,128,128\n", 6},
    {"FermatFactor=100,130,129\n", 6},
    {"FermatFactor=100,128,1e999\n", 6},
    {"FermatFactor=100,128,nan\n", 6},
    {"FermatFactor=100,128,inf\n", 6},
    {"FermatFactor=10,1000,18446744073709551615\n", 6},  // the double 2^64
    {"FermatFactor=250,1000000,2000000\n", 6},          // bit level 269
    {"FermatFactor=100,1e-400,130\n", 6},               // underflow sets errno
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << escaped(c.text); }

class RefusedLines : public testing::TestWithParam<refused_case> {};

// Only the code is compared, since a refused line promises nothing about the fields. Two rows sit
// close to accepted ones: 999 with 1000000 gives 6, while 1000 is accepted as a lower k, and
// 250,1000000,2000000 fails because 250+19 is already level 269.
TEST_P(RefusedLines, Code) { EXPECT_EQ(parse_first_read(GetParam().text).code, GetParam().code); }

INSTANTIATE_TEST_SUITE_P(WorkLine, RefusedLines, testing::ValuesIn(refused_cases));

// The keyword alone decides here: code 5 comes back whether the rest is a full factor line,
// garbage or nothing at all.
TEST(WorkLine, FactorLinesAreRefusedInAnyCase) {
  for (const char* text : {"Factor=M123,60,61\n", "fACTOR=garbage\n", "  factor=\n"}) {
    const parse_result r = parse_first_read(text);
    EXPECT_EQ(r.code, 5) << text;
    // The helper fills the struct with 0x5A bytes before parsing, so a zero shows that the parser
    // wrote kind itself.
    EXPECT_EQ(r.line.kind, 0) << text;
  }
}

// The stream, the copy and the tail pointer may all be null when the line is complete. This one
// ends in a newline well within the read length, so there is no remainder to skip from the file.
TEST(WorkLine, NoCopyOrTailNeeded) {
  char line[] = "FermatFactor=100,128,130\n";
  assignment_line out{};
  EXPECT_EQ(parse_work_line(nullptr, &out, nullptr, nullptr, line), 0);
  EXPECT_EQ(out.bit_max, 130);
}

// The start is taken by value and grown in place. A length shorter than the start would cut it
// off, so callers must ask for at least the length of their text.
std::string padded(std::string start, size_t length, char fill = ' ') {
  start.resize(length, fill);
  return start;
}

// What one read of at most 100 characters takes from the text.
std::string first_read(const std::string& text) {
  // This models fgets: a read ends just after the first newline or after WORK_LINE_READ
  // characters, whichever comes first. Without a newline the text size is the limit.
  const size_t newline = text.find('\n');
  const size_t n = newline == std::string::npos ? text.size() : newline + 1;
  return text.substr(0, std::min<size_t>(n, WORK_LINE_READ));
}

// Lines longer than one read: the rest is skipped up to the first control
// character, so that the next read starts with the next line.
TEST(WorkLine, OverLongLines) {
  const std::string assignment = "FermatFactor=100,128,130";
  // The 99 and 100 character rows mark the boundary. 99 characters and a newline fill one read
  // exactly, so the line is whole and gives 0. With 100 characters the newline is still unread:
  // the code is 2, and the parser must consume that newline or the next read would return an empty
  // line. Without any newline the same lengths give the same codes at end of file. Refused lines
  // (3, 6 and 8) keep their own code, but their rest is skipped too.
  struct over_long_case {
    std::string text;
    int code;
    std::string next_read;
  };
  const over_long_case cases[] = {
      {padded(assignment + " // ", 150, 'c') + "\nNEXT\n", 2, "NEXT\n"},
      {padded("// ", 150, 'c') + "\nNEXT\n", 8, "NEXT\n"},
      {padded("Fermat=", 150, 'c') + "\nNEXT\n", 3, "NEXT\n"},
      {padded(assignment, 100) + "\nNEXT\n", 2, "NEXT\n"},
      {padded(assignment, 99) + "\nNEXT\n", 0, "NEXT\n"},
      {padded(assignment, 100), 2, "<end>"},
      {padded(assignment, 99), 0, "<end>"},
      {padded(assignment, 200), 2, "<end>"},
      {padded(assignment, 120) + "ab\tREST\nNEXT\n", 2, "REST\n"},
      {padded(assignment, 120) + "ab\rREST\nNEXT\n", 2, "REST\n"},
      {padded(assignment, 120) + "\r\nNEXT\n", 2, "NEXT\n"},  // "\r\n" is one line end
      {padded(assignment, 120) + "ab\x7fREST\nNEXT\n", 2, "REST\n"},
      {padded(assignment, 120) + "ab\xe9REST\nNEXT\n", 2, "NEXT\n"},  // not a control character
      {padded("FermatFactor=100,128,128", 150) + "\nNEXT\n", 6, "NEXT\n"},
  };
  for (const over_long_case& c : cases) {
    const parse_result r = parse_first_read(c.text);
    EXPECT_EQ(r.code, c.code) << c.text;
    EXPECT_EQ(r.next_read, c.next_read) << c.text;
    EXPECT_EQ(r.copy, first_read(c.text)) << c.text;
    // Code 2 still carries a full assignment, so the bit levels have to be right although the end
    // of the line was not in the buffer.
    if (c.code == 2) {
      EXPECT_EQ(r.line.bit_min, 128);
      EXPECT_EQ(r.line.bit_max, 130);
      // The assignment text is 24 characters long and a cut read holds 100, so the tail is the
      // remaining 76, starting right after the third number.
      EXPECT_EQ(r.tail, r.copy.substr(assignment.size()));
    }
  }
}

// One call of assignment_is_valid. The reason holds just the first line of the message; the second
// follows from the numbers and is built in the test. It is empty for supported ranges, which must
// print nothing.
struct validity_case {
  int is_fermat;
  uint32_t exponent;
  int bit_min;
  int bit_max;
  int supported;
  const char* reason;  // first line of the rejection
};

// Rows come in pairs on both sides of a limit. For Fermat numbers k may have at most 64 bits: with
// exponent 100, level 164 passes and 165 does not. Larger exponents meet a lower ceiling: 127
// stops at 183 although 127+64 is 191, and 128 stops at 188. For double Mersennes the window is
// exponent+20 to exponent+64, for example 51 to 95 for 31 and 147 to 191 for 127.
const validity_case validity_cases[] = {
    {1, 100, 128, 165, 0, "WARNING: bit range isn't supported!\n"},  // 65 bits of k
    {1, 100, 128, 164, 1, ""},
    {1, 100, 100, 110, 0, "WARNING: bit range isn't supported!\n"},
    {1, 22, 64, 70, 0, "WARNING: Exponents <= 22 are not supported in Fermat factoring!\n"},
    {1, 0, 64, 70, 0, "WARNING: Exponents <= 22 are not supported in Fermat factoring!\n"},
    {1, 160, 170, 180, 0, "WARNING: Exponents >= 160 are not supported in Fermat factoring!\n"},
    {1, 4294967295u, 1, 2, 0, "WARNING: Exponents >= 160 are not supported in Fermat factoring!\n"},
    {1, 23, 64, 87, 1, ""},
    {1, 23, 64, 88, 0, "WARNING: bit range isn't supported!\n"},
    {1, 31, 64, 95, 1, ""},
    {1, 31, 63, 95, 0, "WARNING: bit range isn't supported!\n"},
    {1, 32, 64, 96, 1, ""},
    {1, 32, 64, 97, 0, "WARNING: bit range isn't supported!\n"},
    {1, 63, 126, 127, 1, ""},
    {1, 63, 127, 128, 0, "WARNING: bit range isn't supported!\n"},
    {1, 64, 96, 128, 1, ""},
    {1, 64, 95, 128, 0, "WARNING: bit range isn't supported!\n"},
    {1, 95, 150, 159, 1, ""},
    {1, 95, 150, 160, 0, "WARNING: bit range isn't supported!\n"},
    {1, 96, 128, 160, 1, ""},
    {1, 127, 128, 183, 1, ""},
    {1, 127, 128, 184, 0, "WARNING: bit range isn't supported!\n"},
    {1, 128, 160, 188, 1, ""},
    {1, 128, 159, 188, 0, "WARNING: bit range isn't supported!\n"},
    {1, 128, 160, 189, 0, "WARNING: bit range isn't supported!\n"},
    {1, 159, 187, 188, 1, ""},
    {0, 31, 51, 95, 1, ""},
    {0, 31, 50, 95, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 31, 51, 96, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 61, 81, 125, 1, ""},
    {0, 61, 80, 125, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 89, 109, 153, 1, ""},
    {0, 89, 109, 154, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 107, 127, 171, 1, ""},
    {0, 107, 126, 171, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 127, 147, 191, 1, ""},
    {0, 127, 147, 192, 0, "WARNING: bit range doesn't make sense!\n"},
    {0, 32, 60, 70, 0, "WARNING: Only double Mersennes 31, 61, 89, 107, 127 are supported!\n"},
    {0, 521, 600, 601, 0, "WARNING: Only double Mersennes 31, 61, 89, 107, 127 are supported!\n"},
};

void PrintTo(const validity_case& c, std::ostream* os) {
  *os << (c.is_fermat ? "F" : "MM") << c.exponent << " " << c.bit_min << "-" << c.bit_max;
}

class Validity : public testing::TestWithParam<validity_case> {};

// The same range is checked twice, with the last argument 1 and then 0. The result must not
// change; only the messages may disappear.
TEST_P(Validity, ResultAndMessages) {
  const validity_case& c = GetParam();
  testing::internal::CaptureStdout();
  // EXPECT is used while stdout is captured because an ASSERT would leave the test with the
  // capture still open, and GoogleTest allows only one at a time.
  EXPECT_EQ(assignment_is_valid(c.is_fermat, c.exponent, c.bit_min, c.bit_max, 1), c.supported);
  const std::string printed = testing::internal::GetCapturedStdout();
  std::string expected;
  if (!c.supported) {
    // The fixed text with a ten-digit exponent and two full-width ints stays below 80 characters,
    // so 128 bytes cannot truncate the expected line.
    char second[128];
    std::snprintf(second, sizeof second, "         Ignoring TF exponent %u from 2^%d to 2^%d!\n", c.exponent,
                  c.bit_min, c.bit_max);
    expected = std::string(c.reason) + second;
  }
  EXPECT_EQ(printed, expected);

  testing::internal::CaptureStdout();
  EXPECT_EQ(assignment_is_valid(c.is_fermat, c.exponent, c.bit_min, c.bit_max, 0), c.supported);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(WorkLine, Validity, testing::ValuesIn(validity_cases));

}  // namespace
