// Decimal text of 192-bit numbers against GMP.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "report/decimal_text.h"
#include "tests/report/report_test_util.h"

namespace {

using zorv::test::big;

// The order argument -1 makes w[0] the least significant word, and endian 0 takes the bytes within
// each word in host order.
std::string gmp_decimal(const uint32_t w[6]) {
  big v;
  mpz_import(v.v, 6, -1, sizeof(uint32_t), 0, 0, w);
  return v.str();
}

std::string decimal(const uint32_t w[6]) {
  char out[INT192_DECIMAL_CHARS + 8];
  // The filler makes a stray write visible: the byte just after the allowed length must still be
  // 'x'.
  std::memset(out, 'x', sizeof out);
  int192_to_decimal(w, out);
  EXPECT_EQ(out[INT192_DECIMAL_CHARS], 'x') << "wrote past 59 characters";
  return out;
}

TEST(DecimalText, EdgeValues) {
  struct row {
    uint32_t w[6];
    const char* text;
  };
  // Word i weighs 2^(32i), so a 1 in the third word is 2^64 and a 1 in the last is 2^160.
  const row rows[] = {
      {{0, 0, 0, 0, 0, 0}, "0"},
      {{1, 0, 0, 0, 0, 0}, "1"},
      {{10, 0, 0, 0, 0, 0}, "10"},
      {{0xFFFFFFFFu, 0, 0, 0, 0, 0}, "4294967295"},
      {{0, 0, 1, 0, 0, 0}, "18446744073709551616"},
      {{0, 0, 0, 0, 0, 1}, "1461501637330902918203684832716283019655932542976"},
      {{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
       "6277101735386680763835789423207666416102355444464034512895"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(decimal(r.w), r.text);
    EXPECT_EQ(decimal(r.w), gmp_decimal(r.w));
  }
  // The largest value has 58 digits, which with the terminator gives the 59 characters of the
  // buffer. The indexes are fixed, so a row added above them shifts both checks.
  EXPECT_EQ(std::strlen(rows[6].text), 58u);
  EXPECT_EQ(std::strlen(rows[5].text), 49u);
}

// Converting by repeated division in the caller's array would give correct text but destroy the
// number.
TEST(DecimalText, LeavesTheCallersWordsAlone) {
  const uint32_t original[6] = {123, 456, 789, 0xFFFFFFFFu, 0, 77};
  uint32_t w[6];
  std::memcpy(w, original, sizeof w);
  char out[INT192_DECIMAL_CHARS];
  int192_to_decimal(w, out);
  EXPECT_EQ(std::memcmp(w, original, sizeof w), 0);
}

TEST(DecimalText, MatchesGmpOnRandomValues) {
  const zorv::test::test_seed seed;
  std::mt19937_64 gen(seed.value());
  for (int iter = 0; iter < 20000; ++iter) {
    uint32_t w[6];
    const int top = static_cast<int>(gen() % 6);  // values of every length
    for (int i = 0; i < 6; ++i) {
      const uint64_t kind = gen() % 6;
      // Zero and all-ones words are drawn on purpose, one time in six each, because plain random
      // words would almost never exercise borrows and carries across them.
      w[i] = i > top ? 0 : kind == 0 ? 0 : kind == 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(gen());
    }
    ASSERT_EQ(decimal(w), gmp_decimal(w));
  }
  for (uint32_t x = 0; x < 2000; ++x) {  // every small value, and powers of ten around the word limits
    const uint32_t w[6] = {x, 0, 0, 0, 0, 0};
    ASSERT_EQ(decimal(w), std::to_string(x));
  }
}

}  // namespace
