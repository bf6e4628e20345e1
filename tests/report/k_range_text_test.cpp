// The k-range text of the start and result lines.
#include <gtest/gtest.h>

#include <cstring>

#include "report/k_range_text.h"

namespace {

TEST(KRangeText, LargestCommonUnit) {
  struct row {
    uint64_t k_min, k_max;
    int bits;
    const char* text;
  };
  const row rows[] = {
      {2000000000000000ull, 3000000000000000ull, 141, "k range: 2P to 3P (141-bit factors)"},
      {1000000000000000ull, 1500000000000000ull, 141, "k range: 1000T to 1500T (141-bit factors)"},
      {5000000000ull, 7000000000ull, 90, "k range: 5G to 7G (90-bit factors)"},
      {5000000000ull, 7500000000ull, 90, "k range: 5000M to 7500M (90-bit factors)"},
      {3000000ull, 5000000ull, 64, "k range: 3M to 5M (64-bit factors)"},
      {3000000ull, 2199023255551ull, 95, "k range: 3000000 to 2199023255551 (95-bit factors)"},
      {3000001ull, 5000000ull, 64, "k range: 3000001 to 5000000 (64-bit factors)"},
      {0, 1000000000000000ull, 80, "k range: 0P to 1P (80-bit factors)"},
      {1, 2, 5, "k range: 1 to 2 (5-bit factors)"},
      {18000000000000000000ull, 18446744073709551615ull, 188,
       "k range: 18000000000000000000 to 18446744073709551615 (188-bit factors)"},
  };
  for (const row& r : rows) {
    char out[K_RANGE_TEXT_BYTES];
    format_k_range(r.k_min, r.k_max, r.bits, out);
    EXPECT_STREQ(out, r.text);
  }
}

TEST(KRangeText, LongestTextFits) {
  char out[K_RANGE_TEXT_BYTES + 1];
  std::memset(out, 'x', sizeof out);
  format_k_range(18446744073709551614ull, 18446744073709551615ull, -2147483647 - 1, out);
  EXPECT_STREQ(out, "k range: 18446744073709551614 to 18446744073709551615 (-2147483648-bit factors)");
  EXPECT_EQ(out[K_RANGE_TEXT_BYTES], 'x');
}

}  // namespace
