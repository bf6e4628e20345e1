// k bounds of a bit level and the class filter, with GMP as the reference for
// the double Mersenne bounds.
#include <gmp.h>
#include <gtest/gtest.h>

#include <vector>

#include "common/k_bounds.h"

namespace {

// These tests pin down which multipliers k belong to a bit level and which residue classes can
// hold factor candidates. Expected values come from hand-listed tables or are rebuilt with GMP
// from the candidate's definition, k·2^e+1 for the Fermat kind and 2k(2^p-1)+1 for double
// Mersenne, so the 64-bit code under test is checked without sharing its arithmetic. Bounds are
// tested first one by one, then combined into level ranges, and the class filter last.
constexpr uint64_t P2(int n) { return uint64_t{1} << n; }

TEST(KBounds, ListedValues) {
  struct row {
    int is_fermat;
    uint32_t e;
    int bits;
    uint64_t k_min, k_max;
  };
  // For kind 1 the bound is 2^(bits-e): 140 bits with e = 100 gives 2^40. Normally k_max is k_min
  // - 1, so a level ending at some bit count and the next one starting there share no k. The
  // saturated row breaks this pattern, as both bounds are then the largest 64-bit value.
  const row rows[] = {
      {1, 100, 140, P2(40), P2(40) - 1},
      {1, 100, 141, P2(41), P2(41) - 1},
      {1, 100, 164, ~uint64_t{0}, ~uint64_t{0}},  // bits - e = 64 saturates
      {1, 100, 163, P2(63), P2(63) - 1},
      {0, 31, 51, 524288, 524287},
      {0, 31, 52, 1048576, 1048575},
      {0, 31, 95, P2(63) + P2(32) + 2, P2(63) + P2(32) + 1},
      {0, 61, 124, P2(62) + 2, P2(62) + 1},
      {0, 61, 125, P2(63) + 4, P2(63) + 3},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(calculate_k_min(r.is_fermat, r.e, r.bits), r.k_min) << r.e << " " << r.bits;
    EXPECT_EQ(calculate_k_max(r.is_fermat, r.e, r.bits), r.k_max) << r.e << " " << r.bits;
  }
}

// For every admitted double Mersenne bit count t, the candidate 2k(2^p-1)+1 of
// calculate_k_min(t) is below 2^t and that of the next k is not.
TEST(KBounds, DoubleMersenneKMinIsTheLastCandidateBelow2PowT) {
  const struct {
    uint32_t p;
    // Each range runs from p+20 to p+64; at the upper end k already needs all 64 bits, just above
    // 2^63.
    int lo, hi;
  } ranges[] = {{31, 51, 95}, {61, 81, 125}, {89, 109, 153}, {107, 127, 171}, {127, 147, 191}};
  mpz_t m, q, limit;
  mpz_inits(m, q, limit, nullptr);
  for (const auto& r : ranges) {
    mpz_ui_pow_ui(m, 2, r.p);
    mpz_sub_ui(m, m, 1);
    for (int t = r.lo; t <= r.hi; ++t) {
      const uint64_t k = calculate_k_min(0, r.p, t);
      mpz_ui_pow_ui(limit, 2, static_cast<unsigned long>(t));
      for (uint64_t kk : {k, k + 1}) {
        // k goes in as two 32-bit halves because unsigned long has only 32 bits on some platforms.
        mpz_set_ui(q, static_cast<unsigned long>(kk >> 32));
        mpz_mul_2exp(q, q, 32);
        mpz_add_ui(q, q, static_cast<unsigned long>(kk & 0xffffffffu));
        mpz_mul(q, q, m);
        mpz_mul_2exp(q, q, 1);
        mpz_add_ui(q, q, 1);
        if (kk == k) EXPECT_LT(mpz_cmp(q, limit), 0) << "p " << r.p << " t " << t;
        else EXPECT_GE(mpz_cmp(q, limit), 0) << "p " << r.p << " t " << t;
      }
      EXPECT_EQ(calculate_k_max(0, r.p, t), k - 1);
    }
  }
  mpz_clears(m, q, limit, nullptr);
}

// The range of a run of levels, narrowed to the work line's limits.
TEST(KBounds, LevelRangeNarrowedToTheLineLimits) {
  struct row {
    int is_fermat;
    uint32_t e;
    int bit_min, bit_top;
    uint64_t line_k_min, line_k_max;
    // Both ends are inclusive, and low > high stands for an empty range.
    uint64_t low, high;
  };
  const row rows[] = {
      {1, 100, 139, 140, 0, 0, P2(39), P2(40) - 1},                  // no limits: the level itself
      {1, 100, 139, 142, 0, 0, P2(39), P2(42) - 1},                  // three levels
      {1, 100, 139, 140, P2(39) + 5, P2(39) + 9, P2(39) + 5, P2(39) + 9},
      {1, 100, 139, 140, 1000, P2(41), P2(39), P2(40) - 1},          // limits beyond the level change nothing
      {1, 100, 163, 164, 0, 0, P2(63), ~uint64_t{0}},
      {0, 31, 51, 52, 0, 0, 524288, 1048575},
      {0, 31, 71, 72, P2(40), P2(40) + 10000, P2(40), P2(40) + 511},  // the level ends at 2^40 + 511
      {0, 31, 72, 73, P2(40), P2(40) + 10000, P2(40) + 512, P2(40) + 10000},
      {0, 31, 94, 95, P2(62), P2(62) + 1000000, P2(62) + P2(31) + 1, P2(62) + 1000000},  // empty
      {0, 31, 55, 56, 16000000, 15000000, 16000000, 15000000},      // limits in reverse order: empty
  };
  for (const auto& r : rows) {
    const k_range got = level_k_range(r.is_fermat, r.e, r.bit_min, r.bit_top, r.line_k_min, r.line_k_max);
    EXPECT_EQ(got.low, r.low) << r.e << " " << r.bit_min << " " << r.bit_top;
    EXPECT_EQ(got.high, r.high) << r.e << " " << r.bit_min << " " << r.bit_top;
    EXPECT_EQ(got.empty(), r.low > r.high);
  }
}

TEST(KBounds, OtherDoubleMersenneExponentEndsTheProcess) {
  EXPECT_EXIT(calculate_k_min(0, 37, 80), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(calculate_k_max(0, 37, 80), testing::ExitedWithCode(1), "");
}

// Class c stands for k = k_min + c, so the result depends on k_min. Classes come in ascending
// order, fewer than n if the classes run out.
std::vector<int> first_passing(int is_fermat, uint32_t e, uint64_t k_min, size_t n) {
  std::vector<int> v;
  for (int c = 0; c < NUM_CLASSES && v.size() < n; ++c)
    if (class_has_candidates(is_fermat, e, k_min, c)) v.push_back(c);
  return v;
}

TEST(ClassFilter, ListedFirstClasses) {
  // With k = 2^40 + c, class 1 fails because 3 divides the candidate and class 3 because 5 does;
  // class 5 is the first to pass.
  EXPECT_EQ(first_passing(1, 100, P2(40), 7), (std::vector<int>{5, 11, 17, 21, 27, 35, 39}));
  EXPECT_EQ(first_passing(1, 24, P2(40), 8), (std::vector<int>{5, 9, 15, 17, 21, 27, 29, 35}));
  // Here q mod 8 equals 1 - 2k mod 8, so only k ≡ 0 or 1 mod 4 can pass; 524288 is a multiple of
  // 4, hence no listed class is 2 or 3 mod 4.
  EXPECT_EQ(first_passing(0, 31, 524288, 8), (std::vector<int>{0, 4, 9, 12, 16, 24, 25, 37}));
  EXPECT_EQ(first_passing(0, 127, 524288, 7), (std::vector<int>{0, 9, 12, 16, 21, 24, 25}));
}

// Exactly 960 classes pass, and they are exactly the classes whose candidates
// are odd, free of 3, 5, 7 and 11 and (double Mersenne) +-1 mod 8.
TEST(ClassFilter, ExactlyTheClassesWithCandidates) {
  // The largest start is 2^64 - 8192, so adding the highest class number, 4619, still doesn't
  // wrap.
  const uint64_t k_mins[] = {1, 2, 524288, P2(40), P2(40) + 4619, 0xffffffffffffe000ull, 123456789012345ull};
  auto check = [&](int is_fermat, uint32_t e) {
    mpz_t q, m;
    mpz_inits(q, m, nullptr);
    if (!is_fermat) {
      mpz_ui_pow_ui(m, 2, e);
      mpz_sub_ui(m, m, 1);
    }
    for (uint64_t k_min : k_mins) {
      int passing = 0;
      for (int c = 0; c < NUM_CLASSES; ++c) {
        const uint64_t k = k_min + static_cast<uint64_t>(c);
        mpz_set_ui(q, static_cast<unsigned long>(k >> 32));
        mpz_mul_2exp(q, q, 32);
        mpz_add_ui(q, q, static_cast<unsigned long>(k & 0xffffffffu));
        if (is_fermat) {
          mpz_mul_2exp(q, q, e);
        } else {
          mpz_mul(q, q, m);
          mpz_mul_2exp(q, q, 1);
        }
        mpz_add_ui(q, q, 1);
        // mpz_fdiv_ui returns the remainder, so a nonzero value means that the prime doesn't
        // divide q.
        bool ok = (!is_fermat || (k & 1)) && mpz_fdiv_ui(q, 3) && mpz_fdiv_ui(q, 5) && mpz_fdiv_ui(q, 7) && mpz_fdiv_ui(q, 11);
        if (!is_fermat) {
          const unsigned long r8 = mpz_fdiv_ui(q, 8);
          ok = ok && (r8 == 1 || r8 == 7);
        }
        const int got = class_has_candidates(is_fermat, e, k_min, c);
        // The filter must return exactly 0 or 1, since its results are also summed. A mismatch
        // leaves only this call of the lambda; later exponents still run.
        ASSERT_EQ(got, ok ? 1 : 0) << "kind " << is_fermat << " e " << e << " k_min " << k_min << " class " << c;
        passing += got;
      }
      // 4620 consecutive k meet each residue combination once, so the count can't depend on k_min:
      // 2 of 4 residues mod 4, times 2·4·6·10 for 3, 5, 7 and 11, is 960.
      EXPECT_EQ(passing, PASSING_CLASSES) << "kind " << is_fermat << " e " << e << " k_min " << k_min;
    }
    mpz_clears(q, m, nullptr);
  };
  for (uint32_t e : {23u, 24u, 31u, 32u, 63u, 64u, 100u, 127u, 159u}) check(1, e);
  for (uint32_t p : {31u, 61u, 89u, 107u, 127u}) check(0, p);
}

}  // namespace
