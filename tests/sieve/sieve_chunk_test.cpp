// The whole sieve, driven through its host operations on the CPU device,
// against the reference: for every kind and exponent and every kind of row
// table, a class's first chunk, a chunk after sieve_advance and a last partial
// chunk trimmed by sieve_clear_tail. On the CPU device no mark is ever lost,
// so every bit must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "device/runtime.h"
#include "sieve/sieve.h"
#include "tests/sieve/sieve_fixture.h"
#include "tests/sieve/sieve_reference.h"
#include "tests/support/device_kind.h"

namespace {

struct form_case {
  candidate_form form;
  int32_t stage_bit_max;
  uint64_t class_first_k;
};

const form_case FORMS[] = {
    {{candidate_form::fermat, 23}, 60, (uint64_t{1} << 36) + 5},
    {{candidate_form::fermat, 31}, 70, (uint64_t{1} << 38) + 4617},
    {{candidate_form::fermat, 32}, 72, (uint64_t{1} << 39) + 1},
    {{candidate_form::fermat, 64}, 100, (uint64_t{1} << 35) + 11},
    {{candidate_form::fermat, 100}, 141, (uint64_t{1} << 40) + 35},
    {{candidate_form::fermat, 159}, 200, 0xfedcba98765ull},
    {{candidate_form::double_mersenne, 31}, 52, 524288},
    {{candidate_form::double_mersenne, 61}, 125, (uint64_t{1} << 62) + 2},
    {{candidate_form::double_mersenne, 89}, 150, 0x0123456789abcdefull},
    {{candidate_form::double_mersenne, 107}, 160, (uint64_t{1} << 52) + 9},
    {{candidate_form::double_mersenne, 127}, 191, (uint64_t{1} << 63) + (uint64_t{1} << 32) + 12},
};

struct table_case {
  int32_t requested;  // GPUSievePrimes, or 0 for the automatic count
  int32_t count;      // after adjustment
  uint32_t rows;
};

const table_case TABLES[] = {
    {54, 54, 0},       {310, 310, 1},       {1078, 1078, 4},     {6454, 6454, 25},
    {6966, 6966, 27},  {12342, 12342, 48},  {12598, 12598, 49},  {81206, 81206, 317},
    {81462, 81462, 318}, {82486, 82486, 322}, {0, 810550, 3166},  // automatic, bit level 153 and up
};

void PrintTo(const form_case& f, std::ostream* os) { *os << f.form.name() << " from k " << f.class_first_k; }
void PrintTo(const table_case& t, std::ostream* os) { *os << t.count << " primes"; }

constexpr int32_t SIEVE_SIZE = 4 << 20;
constexpr int32_t PROCESS_SIZE = 8192;

// The first differing word, or -1.
long first_difference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, size_t words) {
  for (size_t w = 0; w < words; ++w)
    if (got[w] != want[w]) return static_cast<long>(w);
  return -1;
}

std::string describe(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, long w) {
  if (w < 0) return "";
  char text[96];
  std::snprintf(text, sizeof text, "word %ld (bits %ld..): got %08x, want %08x", w, 32 * w, got[w], want[w]);
  return text;
}

// A few bits of a reference chunk tested on their full candidates: the
// reference itself is what it claims to be.
void check_reference_sample(const candidate_form& form, const std::vector<uint32_t>& primes, uint32_t count,
                            const std::vector<uint32_t>& bits, uint64_t k) {
  int survivors = 0, cleared = 0;
  for (uint32_t j = 1000; j < bits.size() * 32 && (survivors < 8 || cleared < 8); j += 7) {
    const int bit = (bits[j >> 5] >> (j & 31)) & 1;
    if (bit ? survivors >= 8 : cleared >= 8) continue;
    (bit ? survivors : cleared)++;
    ASSERT_EQ(reference_survives(form, primes, count, k + 4620ull * j), bit) << "reference bit " << j;
  }
}

class SieveChunks : public ::testing::TestWithParam<std::tuple<form_case, table_case>> {};

TEST_P(SieveChunks, EveryBitMatchesTheReference) {
  ZORV_CPU_DEVICE_ONLY("a GPU may lose the marks of primes above 251, so its bits need not match");
  const form_case f = std::get<0>(GetParam());
  const table_case tc = std::get<1>(GetParam());
  const bool automatic = tc.requested == 0;
  sieve_run run(f.form, automatic ? 153 + (f.stage_bit_max & 7) : f.stage_bit_max, SIEVE_SIZE, tc.requested,
                automatic ? 1 : 0);
  run_state* rs = &run.rs;
  rs->sieve_process_size = PROCESS_SIZE;

  sieve_build_tables(rs);
  ASSERT_EQ(rs->sieve_primes, tc.count);
  ASSERT_EQ(sieve_rows, tc.rows);
  const uint32_t count = static_cast<uint32_t>(tc.count);
  const std::vector<uint32_t> primes = reference_primes(count);
  const reference_sieve ref(f.form, primes, count);

  sieve_prepare_exponent(rs);
  sieve_prepare_class(rs, f.class_first_k);
  const uint32_t words = SIEVE_SIZE / 32;

  // first chunk of the class
  sieve_run_chunk(rs, SIEVE_SIZE);
  auto want = ref.bits(f.class_first_k, SIEVE_SIZE);
  auto got = run.candidate_words(words);
  long w = first_difference(got, want, words);
  ASSERT_EQ(w, -1) << "first chunk: " << describe(got, want, w);
  check_reference_sample(f.form, primes, count, want, f.class_first_k);

  // the next chunk
  sieve_advance(rs);
  const uint64_t k2 = f.class_first_k + 4620ull * SIEVE_SIZE;
  sieve_run_chunk(rs, ~uint64_t{0});  // anything from sieve_size up is a full chunk
  want = ref.bits(k2, SIEVE_SIZE);
  got = run.candidate_words(words);
  w = first_difference(got, want, words);
  ASSERT_EQ(w, -1) << "second chunk: " << describe(got, want, w);

  // a last, partial chunk: k_remaining candidates, the factor test covering
  // whole blocks of PROCESS_SIZE bits
  sieve_advance(rs);
  const uint64_t k3 = k2 + 4620ull * SIEVE_SIZE;
  const uint32_t k_remaining = 100000 + 4093 * static_cast<uint32_t>(f.stage_bit_max % 17);
  const uint32_t chunk_bits = (k_remaining + PROCESS_SIZE - 1) / PROCESS_SIZE * PROCESS_SIZE;
  cudaMemset(rs->d_candidate_bits, 0xa5, SIEVE_SIZE / 8);
  sieve_run_chunk(rs, chunk_bits);
  if (chunk_bits != k_remaining)
    sieve_clear_tail(rs, static_cast<int32_t>(k_remaining), static_cast<int32_t>(chunk_bits));
  const uint32_t sieved_bits = (chunk_bits + 65535) / 65536 * 65536;  // whole segments
  want = ref.bits(k3, sieved_bits);
  for (uint32_t j = k_remaining; j < chunk_bits; ++j) want[j >> 5] &= ~(1u << (j & 31));
  want.resize(words, 0xa5a5a5a5u);  // beyond the launch's segments nothing is written
  got = run.candidate_words(words);
  w = first_difference(got, want, words);
  ASSERT_EQ(w, -1) << "last chunk (k_remaining " << k_remaining << "): " << describe(got, want, w);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<form_case, table_case>>& info) {
  const table_case t = std::get<1>(info.param);
  char text[48];
  std::snprintf(text, sizeof text, "%s_%s%urows", std::get<0>(info.param).form.name().c_str(),
                t.requested == 0 ? "auto" : "", t.rows);
  return text;
}

INSTANTIATE_TEST_SUITE_P(FormsAndTables, SieveChunks,
                         ::testing::Combine(::testing::ValuesIn(FORMS), ::testing::ValuesIn(TABLES)), case_name);

// A short chunk cut into slices, each sieving some columns of the rows and
// merging into words preset by the driver: the bits of the reference, for
// chunks of one and two segments and slice counts that divide the 256
// columns or not, and nothing written beyond the chunk's segments.
class SieveSlices : public ::testing::TestWithParam<std::tuple<form_case, table_case>> {};

TEST_P(SieveSlices, EveryBitMatchesTheReference) {
  ZORV_CPU_DEVICE_ONLY("a GPU sieves each segment in one block");
  const form_case f = std::get<0>(GetParam());
  const table_case tc = std::get<1>(GetParam());
  const bool automatic = tc.requested == 0;
  sieve_run run(f.form, automatic ? 153 : f.stage_bit_max, SIEVE_SIZE, tc.requested, automatic ? 1 : 0);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  ASSERT_EQ(sieve_rows, tc.rows);
  const uint32_t count = static_cast<uint32_t>(tc.count);
  const std::vector<uint32_t> primes = reference_primes(count);
  const reference_sieve ref(f.form, primes, count);
  sieve_prepare_exponent(rs);
  sieve_prepare_class(rs, f.class_first_k);

  const uint32_t words = 4 * 65536 / 32;
  for (uint32_t segments : {1u, 2u}) {
    std::vector<uint32_t> want = ref.bits(f.class_first_k, segments * 65536);
    want.resize(words, 0xa5a5a5a5u);
    for (uint32_t slices : {1u, 2u, 3u, 8u, 16u}) {
      cudaMemset(rs->d_candidate_bits, 0xa5, words * 4);
      sieve_run_chunk_slices(rs, segments * 65536, slices);
      const auto got = run.candidate_words(words);
      const long w = first_difference(got, want, words);
      ASSERT_EQ(w, -1) << segments << " segments, " << slices << " slices: " << describe(got, want, w);
    }
  }
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

const table_case SLICE_TABLES[] = {{54, 54, 0}, {310, 310, 1}, {81462, 81462, 318}, {0, 810550, 3166}};

INSTANTIATE_TEST_SUITE_P(FormsAndTables, SieveSlices,
                         ::testing::Combine(::testing::Values(FORMS[4], FORMS[10]), ::testing::ValuesIn(SLICE_TABLES)),
                         case_name);

// Whole chunks keep one block a segment; a chunk of few segments is cut so
// that the workers finish it in about the least time, with the fewest slices.
TEST(SieveSlices, CountForTheWorkers) {
  struct slice_case {
    uint32_t segments;
    int workers;
    uint32_t slices;
  };
  const slice_case cases[] = {
      {2048, 15, 1}, {2048, 6, 1}, {6, 6, 1}, {1, 1, 1}, {9, 1, 1},  // whole rounds already
      {2, 6, 3},     {2, 15, 4},   {1, 15, 4},  {3, 15, 4},          // one round; 4 slices at most
      {4, 6, 3},     {5, 6, 1},    {7, 6, 3},   {1, 64, 4},          // fewer rounds' worth
  };
  for (const slice_case& c : cases)
    EXPECT_EQ(sieve_segment_slices(c.segments, c.workers), c.slices) << c.segments << " segments, " << c.workers
                                                                      << " workers";
}

// One full chunk of 2^27 bits (2048 segments, the last one seeing distances
// near -2^27) with the largest table, whose packed8 primes reach 16742237.
TEST(SieveFullChunk, LargestTableAndLargestChunk) {
  ZORV_CPU_DEVICE_ONLY("a GPU may lose the marks of primes above 251, so its bits need not match");
  const form_case f = FORMS[7];  // MM61
  sieve_run run(f.form, f.stage_bit_max, 128 << 20, 1075000);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  ASSERT_EQ(rs->sieve_primes, 1075766);
  const uint32_t count = 1075766;
  const std::vector<uint32_t> primes = reference_primes(count);
  const reference_sieve ref(f.form, primes, count);
  sieve_prepare_exponent(rs);
  sieve_prepare_class(rs, f.class_first_k);
  sieve_run_chunk(rs, 128u << 20);
  const uint32_t words = (128u << 20) / 32;
  const auto want = ref.bits(f.class_first_k, 128u << 20);
  const auto got = run.candidate_words(words);
  const long w = first_difference(got, want, words);
  ASSERT_EQ(w, -1) << describe(got, want, w);
}

}  // namespace
