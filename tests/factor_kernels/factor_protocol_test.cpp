// The result-buffer protocol and the survivor list of the factor-test
// kernels: the factor count across the chunks of a class (ten records, the
// eleventh uncounted in the records, the wrap at 10000), the verify record of
// a block 0 without survivors, the sample of a block of 300 survivors, blocks
// with more survivors than their list holds, a factor at each place of a
// thread's candidates, and the documented samples of
// the kernels (18·2^62+1 and MM31 with k = 2^63 + 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "factor_kernels/result_buffer.h"
#include "tests/factor_kernels/chunk_rig.h"
#include "tests/support/seed.h"

namespace zorv::test {
namespace {

constexpr uint32_t SENTINEL = 0xa5a5a5a5u;

// MM31's published factor: k = 20269004 at bit level 57.
constexpr uint64_t MM31_FACTOR_K = 20269004;
constexpr const char* MM31_FACTOR_Q = "87054709261955177";
// 18*2^62 + 1 divides 3^(2^61) + 1.
constexpr const char* GF_FACTOR_Q = "83010348331692982273";

std::vector<uint32_t> sentinel_buffer() { return std::vector<uint32_t>(RES_WORDS, SENTINEL); }

// The words no kernel writes keep what the host left there.
void expect_unwritten_words_kept(const std::vector<uint32_t>& res) {
  for (int w = 61; w < RES_VERIFY_CANDIDATE; ++w) EXPECT_EQ(res[w], SENTINEL) << "word " << w;
  for (int w = 90; w < RES_VERIFY_RESIDUE; ++w) EXPECT_EQ(res[w], SENTINEL) << "word " << w;
}

class FactorProtocol : public ::testing::Test {
 protected:
  chunk_rig rig{2, 8192};
  const factor_kernel* mm31 = choose_factor_kernel(0, 31, 57);
  const factor_kernel* gf62 = choose_factor_kernel(1, 62, 67);

  void mm31_factor() {
    words6 q, r;
    rig.single(mm31, 31, 57, MM31_FACTOR_K, &q, &r);
  }
  void gf_factor() {
    words6 q, r;
    rig.single(gf62, 62, 67, 18, &q, &r);
  }
};

TEST_F(FactorProtocol, TenFactorsFillTheRecordsAndTheEleventhIsOnlyCounted) {
  rig.put_result(sentinel_buffer());
  rig.clear_count();
  for (int i = 0; i < 10; ++i) (i % 2 == 0) ? mm31_factor() : gf_factor();
  std::vector<uint32_t> res = rig.result();
  EXPECT_EQ(res[0], 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(to_text(rig.record(i)), i % 2 == 0 ? MM31_FACTOR_Q : GF_FACTOR_Q) << i;
  // q below 2^96: the three top words of its record are 0
  for (int w = 0; w < 3; ++w) EXPECT_EQ(res[res_factor_record(1) + w], 0u);
  gf_factor();
  res = rig.result();
  EXPECT_EQ(res[0], 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(to_text(rig.record(i)), i % 2 == 0 ? MM31_FACTOR_Q : GF_FACTOR_Q) << i;
  expect_unwritten_words_kept(res);
}

TEST_F(FactorProtocol, TheCountWrapsAfter10000) {
  std::vector<uint32_t> buffer = sentinel_buffer();
  buffer[0] = RES_COUNT_LIMIT;
  rig.put_result(buffer);
  mm31_factor();
  std::vector<uint32_t> res = rig.result();
  EXPECT_EQ(res[0], 0u);
  for (int w = 1; w <= 60; ++w) EXPECT_EQ(res[w], SENTINEL) << "no record for the increment that returned 10000";
  gf_factor();
  res = rig.result();
  EXPECT_EQ(res[0], 1u);
  EXPECT_EQ(to_text(rig.record(0)), GF_FACTOR_Q);
  EXPECT_EQ(res[res_factor_record(1)], SENTINEL);
}

TEST_F(FactorProtocol, ResidueOneIsAFactorToo) {
  // the same q with exponent 63 and k = 9: 3^(2^62) = 1 modulo q
  rig.clear_count();
  words6 q, r;
  rig.single(choose_factor_kernel(1, 63, 67), 63, 67, 9, &q, &r);
  EXPECT_EQ(to_text(q), GF_FACTOR_Q);
  EXPECT_EQ(to_text(r), "1");
  EXPECT_EQ(rig.result()[0], 1u);
  EXPECT_EQ(to_text(rig.record(0)), GF_FACTOR_Q);
  // and with exponent 62, k = 18: r = q - 1
  rig.single(gf62, 62, 67, 18, &q, &r);
  EXPECT_EQ(to_text(r), "83010348331692982272");
  EXPECT_EQ(rig.result()[0], 2u);
}

TEST_F(FactorProtocol, ABlockZeroWithoutSurvivorsWritesAZeroSample) {
  rig.put_result(sentinel_buffer());
  rig.clear_bits();
  for (uint32_t j = 8192; j < 8192 + 500; j += 7) rig.set_bit(j);  // block 1 only
  rig.put_bits();
  rig.launch(mm31, 31, 80, calculate_k_min(0, 31, 79), 2, 7208);
  const std::vector<uint32_t> res = rig.result();
  for (int w = 0; w < 6; ++w) {
    EXPECT_EQ(res[RES_VERIFY_CANDIDATE + w], 0u);
    EXPECT_EQ(res[RES_VERIFY_RESIDUE + w], 0u);
  }
  expect_unwritten_words_kept(res);
}

// block_bits 8192: thread 0 tests list positions 0 and 256, and the sample is
// the candidate of position 256 (thread 255's entries come first).
TEST_F(FactorProtocol, ThreeHundredSurvivorsInBlockZero) {
  const test_seed seed;
  std::mt19937_64 rng(seed.value());
  rig.clear_bits();
  std::vector<uint32_t> all(8192);
  for (uint32_t j = 0; j < 8192; ++j) all[j] = j;
  std::shuffle(all.begin(), all.end(), rng);
  for (int i = 0; i < 300; ++i) rig.set_bit(all[i]);
  rig.put_bits();
  const uint64_t first = calculate_k_min(1, 100, 140) + 4620 * 1000;
  const factor_kernel* k = choose_factor_kernel(1, 100, 141);
  rig.launch(k, 100, 141, first, 1, 7208);
  const std::vector<uint32_t> list = rig.block_list(0);
  ASSERT_EQ(list.size(), 300u);
  const words6 q = oracle_candidate(1, 100, first + 4620ull * list[256]);
  EXPECT_EQ(to_text(rig.verify_candidate()), to_text(q));
  EXPECT_EQ(to_text(rig.verify_residue()), to_text(oracle_residue(1, BASE, 100, q)));
}

// More survivors than the dynamic shared memory holds: every one is still
// tested (the planted factor is found in a later pass) and the sample is
// still the entry 256*floor((total-1)/256).
TEST_F(FactorProtocol, MoreSurvivorsThanTheListHolds) {
  const uint64_t first = MM31_FACTOR_K - 4620ull * 755;  // candidates 0..3630 lie in bit level 57
  for (size_t list_bytes : {size_t{1000}, size_t{512}, size_t{7208}}) {
    SCOPED_TRACE(list_bytes);
    const test_seed seed;
    std::mt19937_64 rng(seed.value());
    rig.clear_bits();
    std::vector<uint32_t> all(3631);
    for (uint32_t j = 0; j < all.size(); ++j) all[j] = j;
    std::shuffle(all.begin(), all.end(), rng);
    for (int i = 0; i < 3000; ++i) rig.set_bit(all[i]);
    rig.set_bit(755);
    rig.put_bits();
    rig.clear_count();
    rig.launch(mm31, 31, 57, first, 1, list_bytes);
    const std::vector<uint32_t> list = rig.block_list(0);
    const words6 q = oracle_candidate(0, 31, first + 4620ull * list[256 * ((list.size() - 1) / 256)]);
    EXPECT_EQ(to_text(rig.verify_candidate()), to_text(q));
    EXPECT_EQ(to_text(rig.verify_residue()), to_text(oracle_residue(0, 2, 31, q)));
    EXPECT_EQ(rig.result()[0], 1u);
    EXPECT_EQ(to_text(rig.record(0)), MM31_FACTOR_Q);
  }
}

// A thread takes its candidates a few side by side, fewer at its end: the
// planted factor at each place of a thread's run of candidates (the run's
// length, the factor's place in it) is found once and recorded, and the
// sample (thread 0's last candidate, whose run has ceil(total/256)) is right.
TEST_F(FactorProtocol, FactorAtEachPlaceOfAThreadsCandidates) {
  const uint64_t first = MM31_FACTOR_K - 4620ull * 755;  // candidates 0..3630 lie in bit level 57
  constexpr uint32_t THREAD = 100;                       // the factor's thread
  struct place {
    uint32_t run, index;
  };
  const place places[] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}, {4, 3}, {5, 3},
                          {5, 4}, {6, 5}, {7, 4}, {7, 6}, {8, 7}, {9, 7}, {9, 8}};
  for (const place& pl : places) {
    SCOPED_TRACE(testing::Message() << "run " << pl.run << " index " << pl.index);
    // List position 256*index + THREAD: that many survivors above bit 755
    // (the list starts with the highest bits' thread), the rest below it.
    const uint32_t position = 256 * pl.index + THREAD;
    const uint32_t total = 256 * (pl.run - 1) + THREAD + 51;
    rig.clear_bits();
    for (uint32_t j = 0; j < position; ++j) rig.set_bit(768 + j);
    for (uint32_t j = 0; j < total - position - 1; ++j) rig.set_bit(j);
    rig.set_bit(755);
    rig.put_bits();
    rig.clear_count();
    rig.launch(mm31, 31, 57, first, 1, 7208);
    const std::vector<uint32_t> list = rig.block_list(0);
    ASSERT_EQ(list.size(), total);
    ASSERT_EQ(list[position], 755u);
    EXPECT_EQ(rig.result()[0], 1u);
    EXPECT_EQ(to_text(rig.record(0)), MM31_FACTOR_Q);
    const words6 q = oracle_candidate(0, 31, first + 4620ull * list[256 * ((total - 1) / 256)]);
    EXPECT_EQ(to_text(rig.verify_candidate()), to_text(q));
    EXPECT_EQ(to_text(rig.verify_residue()), to_text(oracle_residue(0, 2, 31, q)));
  }
}

// Every bit of a 65536-bit block set: the 16-bit counters' total is 65536.
TEST(FactorProtocolLargeBlock, AllBitsOfTheLargestBlock) {
  chunk_rig rig(1, 65536);
  std::fill(rig.bits.begin(), rig.bits.end(), ~0u);
  rig.put_bits();
  const factor_kernel* k = choose_factor_kernel(0, 31, 95);
  const uint64_t first = calculate_k_min(0, 31, 94);
  rig.launch(k, 31, 95, first, 1, 40000);
  // position 65280 is thread 0's first entry: word 0, bit 31
  const words6 q = oracle_candidate(0, 31, first + 4620ull * 31);
  EXPECT_EQ(to_text(rig.verify_candidate()), to_text(q));
  EXPECT_EQ(to_text(rig.verify_residue()), to_text(oracle_residue(0, 2, 31, q)));
}

// MM31 at bit level 95 with k = 2^63 + 5: q is formed with the 65-bit 2k.
TEST_F(FactorProtocol, DoubleMersenneCandidateWithA65Bit2k) {
  const uint64_t k = (uint64_t{1} << 63) + 5;
  words6 q, r;
  rig.single(choose_factor_kernel(0, 31, 95), 31, 95, k, &q, &r);
  EXPECT_EQ(to_text(q), "39614081238685424744537260023");  // 2k(2^31-1)+1
  EXPECT_EQ(to_text(r), to_text(oracle_residue(0, 2, 31, q)));
}

// For BASE 3, exponent 31 and a q at bit level 80: r = 3^(2^30) mod q.
TEST_F(FactorProtocol, GeneralizedFermatSampleAtBitLevel80) {
  words6 q, r;
  const uint64_t k = calculate_k_min(1, 31, 79) + 12345;
  rig.single(choose_factor_kernel(1, 31, 80), 31, 80, k, &q, &r);
  EXPECT_EQ(to_text(r), to_text(oracle_residue(1, 3, 31, q)));
}

}  // namespace
}  // namespace zorv::test
