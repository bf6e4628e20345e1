// The set-up kernels on their own: step inverses and first bits to clear
// against the reference for every kind, the words they must leave alone,
// AdvanceBitToClear, the generic pair, and the edge cases of ClrSieve.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "device/int96.h"
#include "device/runtime.h"
#include "sieve/gpusieve_kernels.h"
#include "sieve/sieve.h"
#include "sieve/sieve_layout.h"
#include "tests/sieve/sieve_fixture.h"
#include "tests/sieve/sieve_reference.h"
#include "tests/support/seed.h"

namespace {

using namespace sieve_layout;

constexpr int32_t COUNT = 82486;  // 322 rows: every row kind
constexpr uint32_t ROWS = 322;
constexpr uint32_t PINFO_BYTES = 364544;
constexpr uint32_t ROWINFO_INTS = (COUNT * 8 + 67584) / 4;

const std::vector<uint32_t>& primes() {
  static const std::vector<uint32_t> p = reference_primes(COUNT);
  return p;
}

// Where the bit_to_clear of each sieve prime lives in pinfo, found through
// rowinfo as the set-up kernels find it.
struct location {
  uint32_t index;  // prime index
  uint32_t byte;   // in pinfo
  uint32_t mask;   // host bits of the word (a head entry is a bare half-word)
  bool head;
};

std::vector<location> locations(const std::vector<int32_t>& rowinfo, uint32_t rows) {
  std::vector<location> v;
  for (uint32_t i = 5; i < 54; ++i) v.push_back({i, 2 * i, 0, true});
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t t = 0; t < 256; ++t)
      v.push_back({static_cast<uint32_t>(rowinfo[ROW_FIRST_PRIME + r] + rowinfo[ROW_PRIMES_PER_THREAD + r] * t),
                   static_cast<uint32_t>(rowinfo[ROW_OFFSET + r]) + 4 * t,
                   static_cast<uint32_t>(rowinfo[ROW_MASK + r]), false});
  return v;
}

uint32_t word_at(const std::vector<unsigned char>& pinfo, uint32_t byte) {
  uint32_t w;
  std::memcpy(&w, pinfo.data() + byte, 4);
  return w;
}

uint32_t bit_to_clear_at(const std::vector<unsigned char>& pinfo, const location& l) {
  if (l.head) return pinfo[l.byte] | (pinfo[l.byte + 1] << 8);
  return word_at(pinfo, l.byte) & ~l.mask;
}

const candidate_form ALL_FORMS[] = {
    {candidate_form::fermat, 23},          {candidate_form::fermat, 31},          {candidate_form::fermat, 32},
    {candidate_form::fermat, 64},          {candidate_form::fermat, 100},         {candidate_form::fermat, 159},
    {candidate_form::double_mersenne, 31}, {candidate_form::double_mersenne, 61}, {candidate_form::double_mersenne, 89},
    {candidate_form::double_mersenne, 107}, {candidate_form::double_mersenne, 127},
};

// Every byte of pinfo that is not a bit_to_clear equals the uploaded table.
void expect_only_bit_to_clear_changed(const std::vector<unsigned char>& before, const std::vector<unsigned char>& after,
                                      const std::vector<location>& locs) {
  std::vector<unsigned char> a = after, b = before;
  for (const location& l : locs) {
    if (l.head) {
      a[l.byte] = a[l.byte + 1] = b[l.byte] = b[l.byte + 1] = 0;
    } else {
      const uint32_t wa = word_at(a, l.byte) & l.mask, wb = word_at(b, l.byte) & l.mask;
      std::memcpy(a.data() + l.byte, &wa, 4);
      std::memcpy(b.data() + l.byte, &wb, 4);
    }
  }
  ASSERT_TRUE(a == b) << "a byte outside the bit_to_clear fields changed";
}

TEST(SieveSetupKernels, InversesAndFirstBitsForEveryKind) {
  sieve_run run(ALL_FORMS[0], 60, 4 << 20, COUNT);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  ASSERT_EQ(sieve_rows, ROWS);
  const auto uploaded = run.pinfo(PINFO_BYTES);
  const auto ri = run.rowinfo(ROWINFO_INTS);
  const auto locs = locations(ri, ROWS);
  {  // the rows hold every sieve prime exactly once
    std::vector<int> seen(COUNT, 0);
    for (const location& l : locs) ASSERT_EQ(seen.at(l.index)++, 0) << l.index;
    for (int32_t i = 5; i < COUNT; ++i) ASSERT_EQ(seen[i], 1) << i;
  }
  for (const candidate_form& form : ALL_FORMS) {
    SCOPED_TRACE(form.name());
    run.set_form(form);
    rs->stage_bit_max += 1;  // a new key for each form
    sieve_prepare_exponent(rs);
    const uint64_t k = 0x00c0ffee12345ull * (form.exponent | 1) + 17;
    sieve_prepare_class(rs, k);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);

    const reference_sieve ref(form, primes(), COUNT);
    const auto r2 = run.rowinfo(ROWINFO_INTS);
    for (int32_t i = 5; i < COUNT; ++i) {
      ASSERT_EQ(r2[PRIME_PAIRS + 2 * i], static_cast<int32_t>(primes()[i])) << i;
      ASSERT_EQ(static_cast<uint32_t>(r2[PRIME_PAIRS + 2 * i + 1]), ref.step_inverse(i)) << "step inverse " << i;
    }
    for (uint32_t i = 0; i < PRIME_PAIRS; ++i) ASSERT_EQ(r2[i], ri[i]) << "row arrays unchanged";

    const auto p = run.pinfo(PINFO_BYTES);
    for (const location& l : locs) ASSERT_EQ(bit_to_clear_at(p, l), ref.first_hit(l.index, k)) << "index " << l.index;
    expect_only_bit_to_clear_changed(uploaded, p, locs);
  }
}

// k chosen by the Chinese remainder theorem so that 13 and 257 divide the
// class's first candidate: their bit_to_clear is 0. A set hi word of the k
// changes nothing.
TEST(SieveSetupKernels, FirstCandidateDivisibleAndHiWordIgnored) {
  for (const candidate_form& form : {candidate_form{candidate_form::fermat, 100},
                                     candidate_form{candidate_form::double_mersenne, 61}}) {
    SCOPED_TRACE(form.name());
    sieve_run run(form, 130, 4 << 20, 310);  // one row: primes 257..
    run_state* rs = &run.rs;
    sieve_build_tables(rs);
    sieve_prepare_exponent(rs);
    const reference_sieve ref(form, primes(), 310);
    // first_hit(i, k) = 0 exactly when p divides q(k)
    uint64_t k = 1000000007ull * 3341;
    while (!(ref.first_hit(5, k) == 0 && ref.first_hit(54, k) == 0)) ++k;
    sieve_prepare_class(rs, k);
    const auto p = run.pinfo(3072);
    EXPECT_EQ(p[10] | (p[11] << 8), 0) << "13";
    EXPECT_EQ(word_at(p, 1024) & 0xffffu, 0u) << "257";
    EXPECT_EQ(word_at(p, 1024) >> 16, 257u);

    // the same class with the hi word set, through a direct launch
    const uint64_t k2 = k + 4620 * 77;
    sieve_prepare_class(rs, k2);
    const auto want = run.pinfo(3072);
    sieve_prepare_class(rs, k);
    int96 kh = make_int96(k2);
    kh.hi = 0xdeadbeefu;
    int* rowinfo = rs->d_rowinfo;
    unsigned char* pinfo = rs->d_pinfo;
    cudaConfigureCall(dim3(2), dim3(256), 0, 0);
    if (form.kind == candidate_form::fermat) {
      const int e = static_cast<int>(form.exponent);
      cudaSetupArgument(&e, 4, 0);
      cudaSetupArgument(&kh, 12, 4);
      cudaSetupArgument(&rowinfo, sizeof rowinfo, 16);
      cudaSetupArgument(&pinfo, sizeof pinfo, 16 + sizeof rowinfo);
      cudaLaunch(ZORV_KERNEL(CalcBitToClearFermat));
    } else {
      // the pointers follow the 12-byte k at the next multiple of their size
      const size_t rowinfo_at = sizeof rowinfo == 8 ? 16 : 12;
      cudaSetupArgument(&kh, 12, 0);
      cudaSetupArgument(&rowinfo, sizeof rowinfo, rowinfo_at);
      cudaSetupArgument(&pinfo, sizeof pinfo, rowinfo_at + sizeof rowinfo);
      cudaLaunch(ZORV_KERNEL(CalcBitToClearM61));
    }
    cudaThreadSynchronize();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_TRUE(run.pinfo(3072) == want);
  }
}

void launch_advance(run_state* rs, int advance_bits) {
  int* rowinfo = rs->d_rowinfo;
  unsigned char* pinfo = rs->d_pinfo;
  cudaConfigureCall(dim3(sieve_rows + 1), dim3(256), 0, 0);
  cudaSetupArgument(&advance_bits, 4, 0);
  cudaSetupArgument(&rowinfo, sizeof rowinfo, sizeof rowinfo);
  cudaSetupArgument(&pinfo, sizeof pinfo, 2 * sizeof rowinfo);
  cudaLaunch(ZORV_KERNEL(AdvanceBitToClear));
  cudaThreadSynchronize();
}

// Every bit_to_clear moves to (j - advance_bits) mod p and the host bits stay.
TEST(SieveSetupKernels, AdvanceBitToClear) {
  const candidate_form form{candidate_form::double_mersenne, 89};
  sieve_run run(form, 130, 128 << 20, COUNT);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  const auto uploaded = run.pinfo(PINFO_BYTES);
  const auto locs = locations(run.rowinfo(ROWINFO_INTS), ROWS);
  sieve_prepare_exponent(rs);
  const uint64_t k = 0x123456789abull;
  sieve_prepare_class(rs, k);
  auto before = run.pinfo(PINFO_BYTES);

  const int multiple_of_257_263_269 = 257 * 263 * 269;
  int wrapped = 0;
  for (const int advance : {0, 1, 65536, multiple_of_257_263_269, 12345677, 1 << 27}) {
    SCOPED_TRACE(advance);
    launch_advance(rs, advance);
    const auto after = run.pinfo(PINFO_BYTES);
    for (const location& l : locs) {
      const int64_t p = primes()[l.index];
      const int64_t j = bit_to_clear_at(before, l);
      const int64_t want = ((j - advance) % p + p) % p;
      ASSERT_EQ(bit_to_clear_at(after, l), static_cast<uint32_t>(want)) << "index " << l.index;
      if (advance == multiple_of_257_263_269 && (p == 257 || p == 263 || p == 269)) {
        ASSERT_EQ(bit_to_clear_at(after, l), j);
      }
      if (advance == (1 << 27) && j < (advance % p)) ++wrapped;
    }
    expect_only_bit_to_clear_changed(uploaded, after, locs);
    before = after;
  }
  EXPECT_GT(wrapped, 1000);

  // sieve_advance moves by sieve_size: the first hits of the chunk that
  // starts sieve_size candidates later
  sieve_prepare_class(rs, k);
  for (int n = 0; n < 3; ++n) sieve_advance(rs);
  const reference_sieve ref(form, primes(), COUNT);
  const auto p = run.pinfo(PINFO_BYTES);
  for (const location& l : locs)
    ASSERT_EQ(bit_to_clear_at(p, l), ref.first_hit(l.index, k + 3ull * 4620 * (128 << 20))) << l.index;
}

// The generic pair for candidates 2k*E+1: with E = 2^31-1 it computes what the
// MM31 kernels compute; with another E it matches the reference.
TEST(SieveSetupKernels, GenericKernels) {
  sieve_run run(candidate_form{candidate_form::double_mersenne, 31}, 60, 4 << 20, COUNT);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  const auto locs = locations(run.rowinfo(ROWINFO_INTS), ROWS);
  const uint64_t k = 987654321987ull;
  auto generic = [&](int e) {
    int* rowinfo = rs->d_rowinfo;
    unsigned char* pinfo = rs->d_pinfo;
    const int96 k96 = make_int96(k);
    cudaConfigureCall(dim3(ROWS + 1), dim3(256), 0, 0);
    cudaSetupArgument(&e, 4, 0);
    cudaSetupArgument(&rowinfo, sizeof rowinfo, sizeof rowinfo);
    cudaLaunch(ZORV_KERNEL(CalcModularInverses));
    cudaConfigureCall(dim3(ROWS + 1), dim3(256), 0, 0);
    cudaSetupArgument(&e, 4, 0);
    cudaSetupArgument(&k96, 12, 4);
    cudaSetupArgument(&rowinfo, sizeof rowinfo, 16);
    cudaSetupArgument(&pinfo, sizeof pinfo, 16 + sizeof rowinfo);
    cudaLaunch(ZORV_KERNEL(CalcBitToClear));
    cudaThreadSynchronize();
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  };
  sieve_prepare_exponent(rs);
  sieve_prepare_class(rs, k);
  const auto mm31_p = run.pinfo(PINFO_BYTES);
  const auto mm31_r = run.rowinfo(ROWINFO_INTS);
  cudaMemset(rs->d_pinfo, 0, PINFO_BYTES);
  generic(2147483647);
  EXPECT_TRUE(run.rowinfo(ROWINFO_INTS) == mm31_r);
  const auto g = run.pinfo(PINFO_BYTES);
  for (const location& l : locs) ASSERT_EQ(bit_to_clear_at(g, l), bit_to_clear_at(mm31_p, l)) << l.index;

  const candidate_form other{candidate_form::generic, 16777259};  // a prime above every sieve prime
  generic(static_cast<int>(other.exponent));
  const reference_sieve ref(other, primes(), COUNT);
  const auto p = run.pinfo(PINFO_BYTES);
  for (const location& l : locs) ASSERT_EQ(bit_to_clear_at(p, l), ref.first_hit(l.index, k)) << l.index;
}

// ClrSieve clears bits [clear_from, 32*(clear_to div 32)) and nothing else.
TEST(SieveSetupKernels, ClrSieveEdges) {
  sieve_run run(candidate_form{candidate_form::fermat, 64}, 100, 1 << 20, 54);
  run_state* rs = &run.rs;
  sieve_build_tables(rs);
  const uint32_t words = (1 << 20) / 32;
  const zorv::test::test_seed seed;
  std::mt19937 rng(static_cast<uint32_t>(seed.value()));
  std::vector<uint32_t> pattern(words);
  for (auto& w : pattern) w = rng() | 1u | 0x80000000u;
  const struct {
    int32_t from, to;
  } cases[] = {
      {1024, 1024},        // nothing
      {1024, 2048},        // from a multiple of 32: its word cleared whole
      {2047, 2048},        // only the last bit below clear_to
      {2017, 2048},        // one partial word
      {100000, 106496},    // the host's partial last chunk
      {0, 1 << 20},        // everything, many words per thread
      {33, (1 << 20) - 1024},
      {5, 70},             // clear_to not a multiple of 32: the word at 64 stays
      {64, 100},
      {70, 5},             // empty range
      {8192 * 32 + 3, 8192 * 32 + 256 * 32 + 32},  // exactly 257 words
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << ".." << c.to);
    cudaMemcpy(rs->d_candidate_bits, pattern.data(), words * 4, cudaMemcpyHostToDevice);
    sieve_clear_tail(rs, c.from, c.to);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    std::vector<uint32_t> want = pattern;
    const int32_t end = c.to / 32 * 32;
    for (int32_t j = c.from; j < end; ++j) want[j >> 5] &= ~(1u << (j & 31));
    const auto got = run.candidate_words(words);
    for (uint32_t w = 0; w < words; ++w) ASSERT_EQ(got[w], want[w]) << "word " << w;
  }
}

}  // namespace
