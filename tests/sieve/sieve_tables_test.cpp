// The sieve's host tables: counts, admissible row counts, tiny_soe, the byte
// layout of pinfo and rowinfo (decoded the way the kernels read it) and the
// packed-field limits.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sieve/sieve_layout.h"
#include "sieve/sieve_tables.h"
#include "tests/sieve/sieve_reference.h"

namespace {

// A full count is 54 + 256*rows, and 54 + 256*4202 = 1075766.
constexpr uint32_t LARGEST_COUNT = 1075766;  // from the settings' maximum 1075000
constexpr uint32_t LARGEST_ROWS = 4202;

// ceil(2^32/p) and (2^32/p rounded to nearest) - 1, in exact integer arithmetic.
uint32_t ceil_reciprocal(uint32_t p) { return static_cast<uint32_t>(((uint64_t{1} << 32) + p - 1) / p); }
// Adding p/2 before the division rounds to nearest. For 1037059 the quotient is about 4141.49,
// which rounds to 4141 and gives 4140.
uint32_t nearest_reciprocal_minus_1(uint32_t p) {
  return static_cast<uint32_t>(((uint64_t{1} << 32) + p / 2) / p - 1);
}

// The list is built on first use and then shared by the tests, which take prefixes of it for
// smaller counts.
const std::vector<uint32_t>& largest_primes() {
  static const std::vector<uint32_t> p = reference_primes(LARGEST_COUNT);
  return p;
}

// The cases sit on both sides of each step: exponents 40/41, 48/49, 54/55 and 63/64 for the middle
// bit levels, 80/81 for the higher ones, and bit levels 89/90, 120/121 and 152/153. The outermost
// levels are tried with very different exponents and expect the same count.
TEST(SieveCount, AutomaticCountByBitLevelAndExponent) {
  const struct {
    int32_t t;
    uint32_t e;
    int32_t count;
  } cases[] = {
      {-1, 0, 90000},        {89, 4000000000u, 90000}, {90, 40, 200000},  {90, 41, 210000},
      {120, 48, 210000},     {100, 49, 240000},        {100, 54, 240000}, {100, 55, 270000},
      {100, 63, 270000},     {100, 64, 300000},        {120, 4000000000u, 300000},
      {121, 80, 600000},     {152, 81, 650000},        {153, 0, 810000},  {255, 159, 810000},
  };
  for (const auto& c : cases) EXPECT_EQ(sieve_auto_count(c.t, c.e), c.count) << c.t << " " << c.e;
}

// The expected counts follow from rounding (requested - 54) / 256 down to whole rows and then
// going up to the next admissible row count. 565 gives 1 row and stays at 310, while 566 gives 2
// rows, which is not admissible, so it becomes 4 rows and 54 + 4*256 = 1078. Requests below 310
// end at 54 primes and no rows.
TEST(SieveCount, AdjustmentToAdmissibleRowCounts) {
  const struct {
    int32_t requested, count;
    uint32_t rows;
  } cases[] = {
      {-5, 54, 0},          {0, 54, 0},           {53, 54, 0},          {309, 54, 0},
      {310, 310, 1},        {565, 310, 1},        {566, 1078, 4},       {6454, 6454, 25},
      {6710, 6966, 27},     {6966, 6966, 27},     {12598, 12598, 49},   {81462, 81462, 318},
      {82486, 82486, 322},  {90000, 90678, 354},  {200000, 200246, 782}, {210000, 210486, 822},
      {240000, 240182, 938}, {270000, 269878, 1054}, {300000, 300598, 1174}, {600000, 600630, 2346},
      {650000, 649782, 2538}, {810000, 810550, 3166}, {1075000, 1075766, 4202},
  };
  for (const auto& c : cases) {
    int32_t count = c.requested;
    // A nonsense start value makes the test fail if the function leaves rows unwritten.
    uint32_t rows = 12345;
    sieve_adjust_count(&count, &rows);
    EXPECT_EQ(count, c.count) << c.requested;
    EXPECT_EQ(rows, c.rows) << c.requested;
  }
  // Every result lies between 255 below and 768 above the request.
  for (int32_t requested = 54; requested <= 1075000; requested += 97) {
    // Rounding down loses at most 255 primes, and the climb to an admissible count adds at most 3
    // rows, or 768 primes. The loop's step of 97 is odd, so the requests run through all
    // remainders mod 256.
    int32_t count = requested;
    uint32_t rows;
    sieve_adjust_count(&count, &rows);
    ASSERT_TRUE(count >= requested - 255 && count <= requested + 768) << requested;
    ASSERT_TRUE(sieve_rows_admissible(rows)) << requested;
  }
}

// Admissible counts end on a whole group. From row 26 the packed blocks hold one full row followed
// by groups of 3 or 4 rows, so 27, 49 and 318 are blocks with just their full row. 26 is left out:
// it would end before the first packed block has its full row.
TEST(SieveCount, AdmissibleRowCounts) {
  std::set<uint32_t> expected = {0};
  for (uint32_t r = 1; r <= 25; r += 3) expected.insert(r);
  for (uint32_t r = 27; r <= 48; r += 3) expected.insert(r);
  for (uint32_t r = 49; r <= 317; r += 4) expected.insert(r);
  for (uint32_t r = 318; r <= 5000; r += 4) expected.insert(r);
  for (uint32_t r = 0; r <= 5000; ++r) EXPECT_EQ(sieve_rows_admissible(r), expected.count(r) ? 1 : 0) << r;
}

// The sizes add up by row kind: 1024 bytes of head, 2048 for each of the first 25 rows, 3072 for a
// full row and 1024 for a packed row. For 27 rows that is 1024 + 25*2048 + 2*3072 = 58368.
TEST(SieveCount, BytesUploaded) {
  const struct {
    uint32_t rows, bytes;
  } cases[] = {{0, 1024},     {1, 3072},     {25, 52224},  {27, 58368},
               {49, 82944},   {322, 364544}, {4202, 4337664}};
  for (const auto& c : cases) EXPECT_EQ(pinfo_upload_bytes(c.rows), c.bytes) << c.rows;
  EXPECT_EQ(rowinfo_bytes(54), 54u * 8 + 67584);
  EXPECT_EQ(rowinfo_bytes(LARGEST_COUNT), 8673712u);
}

TEST(SieveCount, Reciprocals) {
  EXPECT_EQ(prime_reciprocal(257), 16711936u);
  EXPECT_EQ(rounded_reciprocal(1037059), 4140u);
  const auto& primes = largest_primes();
  // The loop starts at 3, the first odd prime.
  for (uint32_t i = 1; i < LARGEST_COUNT; ++i) {
    ASSERT_EQ(prime_reciprocal(primes[i]), ceil_reciprocal(primes[i])) << primes[i];
    ASSERT_EQ(rounded_reciprocal(primes[i]), nearest_reciprocal_minus_1(primes[i])) << primes[i];
  }
}

TEST(TinySoe, FirstPrimes) {
  const auto& primes = largest_primes();
  // the reference list itself, against GMP on a sample
  mpz_t z;
  mpz_init(z);
  for (uint32_t i = 0; i < LARGEST_COUNT; i += 997) {
    mpz_set_ui(z, primes[i]);
    EXPECT_NE(mpz_probab_prime_p(z, 25), 0) << primes[i];
    // Checking the successor as well catches a prime the list skipped right after the sampled one,
    // which a primality test alone would not show.
    mpz_nextprime(z, z);
    if (i + 1 < LARGEST_COUNT) {
      EXPECT_EQ(mpz_get_ui(z), primes[i + 1]);
    }
  }
  mpz_clear(z);
  for (uint32_t count : {54u, 310u, 1078u, 82486u, LARGEST_COUNT}) {
    std::vector<uint32_t> out(count, 0);
    tiny_soe(count, out.data());
    ASSERT_TRUE(std::equal(out.begin(), out.end(), primes.begin())) << count;
  }
  EXPECT_EQ(primes[5], 13u);
  EXPECT_EQ(primes[53], 251u);
  EXPECT_EQ(primes[54], 257u);
  // Index 6453 is the last prime of row 24. It is below 2^16, which the first 25 rows need because
  // they keep the prime in the upper half of a word.
  EXPECT_EQ(primes[6453], 64513u);
  EXPECT_EQ(primes[LARGEST_COUNT - 1], 16742237u);
}

// --- the layout, read back the way the kernels read it -------------------------------

uint32_t word_at(const unsigned char* pinfo, uint32_t byte) {
  uint32_t w;
  std::memcpy(&w, pinfo + byte, 4);
  return w;
}

// Describes how a packed word is split: shift free low bits, then 7 bits of half gap, then the
// reciprocal step in what remains. The step limits follow from that: 32 - 18 - 7 = 7 bits gives
// 127, 5 bits gives 31 and 1 bit gives 1. group is the number of packed rows that share one base
// row.
struct packed_block_kind {
  uint32_t first_row, end_row;  // end_row is clipped to the row count
  uint32_t shift, group, step_limit;
  bool rounded;
};

// Checks every row, every rowinfo entry and every prime pair of a table of
// `rows` rows built from `primes`.
void check_tables(uint32_t rows, const std::vector<uint32_t>& primes, const sieve_host_tables& t) {
  using namespace sieve_layout;
  const uint32_t count = 54 + 256 * rows;
  const unsigned char* pinfo = t.pinfo;
  const int32_t* ri = t.rowinfo;
  auto check_row_info = [&](uint32_t r, uint32_t offset, uint32_t first, uint32_t per_thread, uint32_t mask) {
    ASSERT_EQ(static_cast<uint32_t>(ri[ROW_OFFSET + r]), offset) << "row " << r;
    ASSERT_EQ(static_cast<uint32_t>(ri[ROW_FIRST_PRIME + r]), first) << "row " << r;
    ASSERT_EQ(static_cast<uint32_t>(ri[ROW_PRIMES_PER_THREAD + r]), per_thread) << "row " << r;
    ASSERT_EQ(static_cast<uint32_t>(ri[ROW_MASK + r]), mask) << "row " << r;
  };

  // offset is a running byte position that starts after the head and moves on by the size of each
  // row checked. Its final comparison with pinfo_upload shows that the rows fill the table without
  // gaps.
  uint32_t offset = 1024;
  for (uint32_t r = 0; r < std::min(rows, 25u); ++r) {
    const uint32_t first = 54 + 256 * r;
    check_row_info(r, offset, first, 1, 0xffff0000u);
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t p = primes[first + j];
      ASSERT_EQ(word_at(pinfo, offset + 4 * j), p << 16) << "row " << r << " thread " << j;
      ASSERT_EQ(word_at(pinfo, offset + 1024 + 4 * j), ceil_reciprocal(p));
    }
    offset += 2048;
  }
  // A full row takes three runs of 256 words: zeroed words for the bit to clear, reciprocals, then
  // whole primes. Its mask is 0 because the first word holds no host bits.
  auto check_full_row = [&](uint32_t r, uint32_t first, uint32_t per_thread, bool rounded) {
    check_row_info(r, offset, first, per_thread, 0);
    for (uint32_t j = 0; j < 256; ++j) {
      const uint32_t p = primes[first + j * per_thread];
      ASSERT_EQ(word_at(pinfo, offset + 4 * j), 0u);
      ASSERT_EQ(word_at(pinfo, offset + 1024 + 4 * j), rounded ? nearest_reciprocal_minus_1(p) : ceil_reciprocal(p));
      ASSERT_EQ(word_at(pinfo, offset + 2048 + 4 * j), p);
    }
    offset += 3072;
  };
  if (rows >= 27) check_full_row(25, 6454, 1, false);

  const packed_block_kind blocks[] = {{26, 48, 18, 3, 127, false}, {48, 317, 20, 4, 31, true},
                                      {317, 1u << 30, 24, 4, 1, true}};
  for (const auto& b : blocks) {
    if (rows <= b.first_row) break;
    // Each thread owns n consecutive primes of the block, one per row. With 30 rows, n is 4 and g0
    // is 6710, so thread 0 has primes 6710 to 6713, thread 1 starts at 6714, and row 27 holds the
    // second prime of each thread.
    const uint32_t n = std::min(rows, b.end_row) - b.first_row;
    const uint32_t g0 = 54 + 256 * b.first_row;
    ASSERT_EQ((n - 1) % b.group, 0u) << "whole groups";
    check_full_row(b.first_row, g0, n, b.rounded);
    uint32_t base_p[256], base_r[256];
    for (uint32_t j = 0; j < 256; ++j) {
      base_p[j] = primes[g0 + j * n];
      base_r[j] = b.rounded ? nearest_reciprocal_minus_1(base_p[j]) : ceil_reciprocal(base_p[j]);
    }
    for (uint32_t c = 1; c < n; ++c) {
      check_row_info(b.first_row + c, offset, g0 + c, n, ~((1u << b.shift) - 1));
      uint32_t row_p[256], row_r[256];
      for (uint32_t j = 0; j < 256; ++j) {
        const uint32_t w = word_at(pinfo, offset + 4 * j);
        ASSERT_EQ(w & ((1u << b.shift) - 1), 0u) << "free bits";
        // Gaps between odd primes are even, so storing half of one lets 7 bits reach a gap of 254.
        // The gap is measured from the group's base, not from the row before.
        const uint32_t half_gap = (w >> b.shift) & 127;
        const uint32_t step = w >> (b.shift + 7);
        ASSERT_LE(step, b.step_limit);
        row_p[j] = base_p[j] + 2 * half_gap;
        // The reciprocal falls as the prime grows, so the step is subtracted.
        row_r[j] = base_r[j] - step;
        const uint32_t p = primes[g0 + j * n + c];
        ASSERT_EQ(row_p[j], p) << "row " << b.first_row + c << " thread " << j;
        ASSERT_EQ(row_r[j], b.rounded ? nearest_reciprocal_minus_1(p) : ceil_reciprocal(p));
      }
      // With groups of 3, rows c = 1 to 3 decode against row 0 and rows 4 to 6 against row 3.
      // Moving the base any earlier would decode the rest of the group wrongly.
      if (c % b.group == 0) {  // the last row of a group is the next group's base
        std::memcpy(base_p, row_p, sizeof base_p);
        std::memcpy(base_r, row_r, sizeof base_r);
      }
      offset += 1024;
    }
  }
  ASSERT_EQ(offset, t.pinfo_upload);
  ASSERT_EQ(t.pinfo_upload, pinfo_upload_bytes(rows));
  ASSERT_GE(t.pinfo_bytes, t.pinfo_upload);
  ASSERT_EQ(t.rowinfo_bytes, count * 8 + 67584);

  // Unused row slots must be zero. In the prime pairs, the first five primes are left as 0 since
  // they divide 4620 and are not sieved, and the inverse slots are still 0 at this stage.
  for (uint32_t r = rows; r < ROWINFO_ROWS; ++r) check_row_info(r, 0, 0, 0, 0);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(static_cast<uint32_t>(ri[PRIME_PAIRS + 2 * i]), i < 5 ? 0u : primes[i]) << i;
    ASSERT_EQ(ri[PRIME_PAIRS + 2 * i + 1], 0) << i;
  }
}

class SieveTableLayout : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SieveTableLayout, EveryRowDecodesToItsPrimes) {
  const uint32_t rows = GetParam();
  ASSERT_TRUE(sieve_rows_admissible(rows));
  sieve_host_tables t;
  ::testing::internal::CaptureStdout();
  sieve_make_host_tables(static_cast<int32_t>(54 + 256 * rows), rows, &t);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  check_tables(rows, largest_primes(), t);
  for (uint32_t i = 0; i < 54 + 256 * rows; ++i) ASSERT_EQ(t.primes[i], largest_primes()[i]);
  sieve_free_host_tables(&t);
}

// The row counts sit at the edges of the row kinds: 25 and 27, 48 and 49, 317 and 318, along with
// some counts inside the blocks and the largest.
INSTANTIATE_TEST_SUITE_P(Rows, SieveTableLayout,
                         ::testing::Values(0u, 1u, 4u, 25u, 27u, 30u, 48u, 49u, 53u, 317u, 318u, 322u, 354u,
                                           3166u, LARGEST_ROWS));

TEST(SieveTableLayout, LargestTable) {
  sieve_host_tables t;
  sieve_make_host_tables(static_cast<int32_t>(LARGEST_COUNT), LARGEST_ROWS, &t);
  EXPECT_EQ(t.pinfo_upload, 4337664u);
  EXPECT_EQ(t.rowinfo_bytes, 8673712u);
  EXPECT_EQ(t.primes[LARGEST_COUNT - 1], 16742237u);
  EXPECT_LT(t.primes[LARGEST_COUNT - 1], 1u << 24);  // fits the packed8 rows' free bits
  sieve_free_host_tables(&t);
}

// No packed field exceeds its limit for any admissible row count up to the
// largest (the primes of a smaller count are a prefix of the largest list).
class SieveCompressLimits : public ::testing::TestWithParam<std::pair<uint32_t, uint32_t>> {};

// The ranges are half-open and together cover 0 to 4202 rows. The buffers are sized once for the
// largest table and refilled for each admissible count.
TEST_P(SieveCompressLimits, NoBadCompress) {
  const auto [from, to] = GetParam();
  const auto& primes = largest_primes();
  std::vector<unsigned char> pinfo(pinfo_upload_bytes(LARGEST_ROWS));
  std::vector<int32_t> rowinfo(rowinfo_bytes(LARGEST_COUNT) / 4);
  for (uint32_t rows = from; rows < to; ++rows) {
    if (!sieve_rows_admissible(rows)) continue;
    ::testing::internal::CaptureStdout();
    const int bad = sieve_fill_tables(primes.data(), static_cast<int32_t>(54 + 256 * rows), rows, pinfo.data(),
                                      rowinfo.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(bad, 0) << rows;
    ASSERT_EQ(out, "") << rows;
  }
}

INSTANTIATE_TEST_SUITE_P(RowRanges, SieveCompressLimits,
                         ::testing::Values(std::pair{0u, 1500u}, std::pair{1500u, 2500u}, std::pair{2500u, 3200u},
                                           std::pair{3200u, 3750u}, std::pair{3750u, LARGEST_ROWS + 1}));

// A gap too wide for its field is reported with the prime and both fields, and
// the word is stored as computed.
TEST(SieveCompressLimits, WideGapIsReported) {
  std::vector<uint32_t> primes = reference_primes(54 + 256 * 30);  // packed14 block of rows 26..29
  const uint32_t g0 = 6710;
  const uint32_t b = primes[g0];  // thread 0, row 26: the base of rows 27..29
  // Row 28 is the third row of its block, so thread 0's prime there is at g0 + 2. Row 29 still
  // decodes against row 26, so the change spoils only one word and a single report is expected.
  primes[g0 + 2] = b + 400;       // thread 0, row 28: half_gap 200
  const uint32_t step = prime_reciprocal(b) - prime_reciprocal(b + 400);
  std::vector<unsigned char> pinfo(pinfo_upload_bytes(30));
  std::vector<int32_t> rowinfo(rowinfo_bytes(54 + 256 * 30) / 4);
  ::testing::internal::CaptureStdout();
  const int bad = sieve_fill_tables(primes.data(), 54 + 256 * 30, 30, pinfo.data(), rowinfo.data());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad, 1);
  char expected[80];
  std::snprintf(expected, sizeof expected, "Bad compress: %u, 200, %u\n", b + 400, step);
  EXPECT_EQ(out, expected);
  const uint32_t row28 = static_cast<uint32_t>(rowinfo[sieve_layout::ROW_OFFSET + 28]);
  // 200 needs 8 bits, so it spills into the step field and has to be added rather than put in with
  // a bitwise or. Bits shifted past 32 are lost in the expected value too.
  EXPECT_EQ(word_at(pinfo.data(), row28), ((step << 7) + 200u) << 18);
}

}  // namespace
