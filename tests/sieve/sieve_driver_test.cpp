// Host driving of the sieve: when tables are (re)built, when step inverses are
// recomputed, the grid of SegSieve, and the fatal error line of a failed
// allocation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "device/runtime.h"
#include "sieve/sieve.h"
#include "sieve/sieve_layout.h"
#include "tests/sieve/sieve_fixture.h"
#include "tests/support/device_kind.h"

namespace {

using namespace sieve_layout;

// A value in rowinfo that no kernel and no build touches (row_offset of the
// last row slot): it survives exactly as long as the tables are not rebuilt.
constexpr int32_t SENTINEL = 0x5e5e5e5e;
void plant_sentinel(run_state* rs) {
  cudaMemcpy(rs->d_rowinfo + ROW_OFFSET + ROWINFO_ROWS - 1, &SENTINEL, 4, cudaMemcpyHostToDevice);
}
bool sentinel_survived(const run_state* rs) {
  int32_t v = 0;
  cudaMemcpy(&v, rs->d_rowinfo + ROW_OFFSET + ROWINFO_ROWS - 1, 4, cudaMemcpyDeviceToHost);
  return v == SENTINEL;
}

// The step inverse of prime 13 (index 5), overwritten to see whether the next
// sieve_prepare_exponent recomputes it.
constexpr int32_t STALE = -7;
void spoil_inverse(run_state* rs) { cudaMemcpy(rs->d_rowinfo + PRIME_PAIRS + 11, &STALE, 4, cudaMemcpyHostToDevice); }
bool inverse_recomputed(const run_state* rs) {
  int32_t v = 0;
  cudaMemcpy(&v, rs->d_rowinfo + PRIME_PAIRS + 11, 4, cudaMemcpyDeviceToHost);
  return v != STALE && v > 0 && v < 13;
}

// MM61 from bit level 82 to 125 with the automatic count: rebuilt at 82 (the
// first), 90 and 121 only; every new bit level recomputes the inverses.
TEST(SieveDriver, AutomaticCountRebuildsOnlyWhenTheCountChanges) {
  sieve_run run(candidate_form{candidate_form::double_mersenne, 61}, 82, 1 << 20, 82486, 1);
  run_state* rs = &run.rs;
  for (int32_t t = 82; t <= 125; ++t) {
    SCOPED_TRACE(t);
    rs->bit_min = t - 1;
    rs->stage_bit_max = t;
    if (t > 82) spoil_inverse(rs);
    sieve_build_tables(rs);
    const bool rebuilt = t == 82 || !sentinel_survived(rs);
    EXPECT_EQ(rebuilt, t == 82 || t == 90 || t == 121);
    const int32_t count = t <= 89 ? 90678 : t <= 120 ? 269878 : 600630;
    EXPECT_EQ(rs->sieve_primes, count);
    EXPECT_EQ(sieve_rows, static_cast<uint32_t>(count - 54) / 256);
    EXPECT_EQ(sieve_auto_primes, t <= 89 ? 90000 : t <= 120 ? 270000 : 600000);
    plant_sentinel(rs);
    sieve_prepare_exponent(rs);
    EXPECT_TRUE(inverse_recomputed(rs));

    // the same exponent, kind and level again (a second assignment): no
    // rebuild, no inverses
    spoil_inverse(rs);
    sieve_build_tables(rs);
    sieve_prepare_exponent(rs);
    EXPECT_TRUE(sentinel_survived(rs));
    EXPECT_FALSE(inverse_recomputed(rs));
  }
}

// A fixed count: one build for the process; a new exponent, kind or bit level
// only recomputes the inverses.
TEST(SieveDriver, FixedCountBuildsOnce) {
  sieve_run run(candidate_form{candidate_form::fermat, 64}, 100, 1 << 20, 82000);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  EXPECT_EQ(rs->sieve_primes, 82486);
  EXPECT_EQ(sieve_rows, 322u);
  sieve_prepare_exponent(rs);
  plant_sentinel(rs);
  const struct {
    int is_fermat;
    uint32_t exponent;
    int32_t t;
  } steps[] = {{1, 64, 101}, {1, 100, 101}, {0, 61, 101}, {0, 127, 160}, {1, 127, 160}, {1, 127, 160}};
  for (const auto& s : steps) {
    const bool same_key = s.is_fermat == rs->is_fermat && s.exponent == rs->exponent && s.t == rs->stage_bit_max;
    rs->is_fermat = s.is_fermat;
    rs->exponent = s.exponent;
    rs->stage_bit_max = s.t;
    spoil_inverse(rs);
    sieve_build_tables(rs);
    sieve_prepare_exponent(rs);
    EXPECT_TRUE(sentinel_survived(rs));
    EXPECT_EQ(rs->sieve_primes, 82486);
    EXPECT_EQ(inverse_recomputed(rs), !same_key) << s.is_fermat << " " << s.exponent << " " << s.t;
  }
}

// SegSieve covers min(sieve_size, chunk_bits) rounded up to whole 65536-bit
// segments and writes nothing beyond them.
TEST(SieveDriver, SegmentGridOfAChunk) {
  sieve_run run(candidate_form{candidate_form::double_mersenne, 31}, 60, 1 << 20, 310);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  sieve_prepare_exponent(rs);
  sieve_prepare_class(rs, 524288);
  const uint32_t words = (1 << 20) / 32;
  const struct {
    uint64_t chunk_bits;
    uint32_t segments;
  } cases[] = {{106496, 2}, {65536, 1}, {65537, 2}, {1, 1}, {1 << 20, 16}, {~uint64_t{0}, 16}, {(1ull << 32) + 5, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk_bits);
    cudaMemset(rs->d_candidate_bits, 0xa5, (1 << 20) / 8);
    sieve_run_chunk(rs, c.chunk_bits);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const auto got = run.candidate_words(words);
    uint32_t written = 0;
    while (written < words && got[written] != 0xa5a5a5a5u) ++written;
    // the segments hold survivors and cleared bits alike, never the fill
    EXPECT_EQ(written, c.segments * 2048);
    for (uint32_t w = written; w < words; ++w) ASSERT_EQ(got[w], 0xa5a5a5a5u) << w;
  }
}

// A failed device allocation while the tables are built ends the process
// with the CUDA error line on stderr and code -1.
TEST(SieveDriverDeathTest, FailedAllocationEndsTheProcess) {
  ZORV_CPU_DEVICE_ONLY("the failed allocation is the CPU device's ZORV_CPU_FAIL=malloc");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZORV_CPU_FAIL", "malloc", 1);
        sieve_run run(candidate_form{candidate_form::fermat, 64}, 100, 1 << 20, 82486);
        sieve_build_tables(&run.rs);
      },
      ::testing::ExitedWithCode(255), "^gpusieve\\(1999\\) : CUDA Runtime API error 2: out of memory\\.\n$");
}

}  // namespace
