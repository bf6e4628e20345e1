// The multi-precision operations against GMP: random and extreme operands,
// leading zero limbs, aliasing, and the estimate corrections of the remainder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "report/mp_number.h"
#include "tests/report/report_test_util.h"

namespace {

using zorv::test::big;
using zorv::test::big_of_limbs;

constexpr uint32_t GARBAGE = 0xDEADBEEFu;

// Makes x = count word and limbs; words above the limbs are garbage, so an
// operation that reads past the count shows.
void set_limbs(mp_number x, std::vector<uint32_t> limbs) {
  for (int i = 0; i < MP_WORDS; ++i) x[i] = GARBAGE;
  x[0] = static_cast<uint32_t>(limbs.size());
  for (size_t i = 0; i < limbs.size(); ++i) x[i + 1] = limbs[i];
}

uint32_t normalised_count(const mp_number x) {
  uint32_t n = x[0];
  while (n > 0 && x[n] == 0) --n;
  return n;
}

struct random_numbers {
  const zorv::test::test_seed seed;
  std::mt19937_64 gen{seed.value()};

  uint32_t below(uint32_t n) { return static_cast<uint32_t>(gen() % n); }
  // Mostly uniform limbs, with the edge values mixed in.
  uint32_t limb() {
    switch (below(8)) {
      case 0: return 0;
      case 1: return 0xFFFFFFFFu;
      case 2: return 1;
      case 3: return 0x80000000u;
      default: return static_cast<uint32_t>(gen());
    }
  }
  // count limbs, the top `zeros` of them 0 (leading zero limbs).
  void number(mp_number x, uint32_t count, uint32_t zeros = 0) {
    std::vector<uint32_t> limbs(count);
    for (uint32_t i = 0; i < count; ++i) limbs[i] = i + zeros >= count ? 0 : limb();
    set_limbs(x, limbs);
  }
  // Up to max limbs, sometimes with leading zero limbs.
  void any_number(mp_number x, uint32_t max) {
    const uint32_t count = below(max + 1);
    number(x, count, count > 0 && below(4) == 0 ? 1 + below(count) : 0);
  }
  // A non-zero modulus of 1..max limbs in one of the shapes that stress the
  // quotient estimates.
  void modulus(mp_number m, uint32_t max) {
    const uint32_t t = 1 + below(max);
    number(m, t);
    switch (below(5)) {
      case 0:  // every limb below the top two is 2^32-1
        for (uint32_t i = 1; i + 2 <= t; ++i) m[i] = 0xFFFFFFFFu;
        break;
      case 1:  // top limb 1: D is as small as it gets
        m[t] = 1;
        break;
      case 2:  // all ones
        for (uint32_t i = 1; i <= t; ++i) m[i] = 0xFFFFFFFFu;
        break;
      default:
        break;
    }
    if (m[t] == 0) m[t] = 1 + below(0xFFFFFFFEu);
    if (below(4) == 0) {  // a leading zero limb on top
      m[t + 1] = 0;
      m[0] = t + 1;
    }
  }
};

TEST(MpNumber, NormalizeDropsOnlyLeadingZeroLimbs) {
  mp_number x;
  set_limbs(x, {0, 0, 0});
  mp_normalize(x);
  EXPECT_EQ(x[0], 0u);
  set_limbs(x, {5, 0, 7});
  mp_normalize(x);
  EXPECT_EQ(x[0], 3u);
  set_limbs(x, {5, 0, 7, 0, 0});
  mp_normalize(x);
  EXPECT_EQ(x[0], 3u);
  EXPECT_EQ(x[4], 0u) << "limbs are not rewritten";
  set_limbs(x, {});
  mp_normalize(x);
  EXPECT_EQ(x[0], 0u);
}

TEST(MpNumber, CopyNormalisesTheSource) {
  mp_number a, b;
  set_limbs(a, {9, 8, 0, 0});
  set_limbs(b, {1, 2, 3, 4, 5});
  mp_copy(a, b);
  EXPECT_EQ(a[0], 2u);
  EXPECT_EQ(b[0], 2u);
  EXPECT_EQ(b[1], 9u);
  EXPECT_EQ(b[2], 8u);
  EXPECT_EQ(b[3], 3u) << "only the n limbs are copied";
}

TEST(MpNumber, ComparisonEdgeCases) {
  struct row {
    std::vector<uint32_t> a, b;
    int equal, greater_equal;
  };
  const row rows[] = {
      {{}, {}, 1, 1},
      {{0, 0}, {}, 1, 1},
      {{5, 0, 0}, {5}, 1, 1},
      {{5}, {5, 0, 0}, 1, 1},
      {{5}, {6}, 0, 0},
      {{0, 1}, {0xFFFFFFFFu}, 0, 1},
      {{0xFFFFFFFFu}, {0, 1}, 0, 0},
      {{1, 2, 3}, {2, 2, 3}, 0, 0},
      {{2, 2, 3}, {1, 2, 3}, 0, 1},
      {{0xFFFFFFFFu, 0x80000000u}, {0, 0x80000000u}, 0, 1},
  };
  for (const row& r : rows) {
    mp_number a, b;
    set_limbs(a, r.a);
    set_limbs(b, r.b);
    EXPECT_EQ(mp_equal(a, b), r.equal) << "row " << (&r - rows);
    set_limbs(a, r.a);
    set_limbs(b, r.b);
    EXPECT_EQ(mp_greater_equal(a, b), r.greater_equal) << "row " << (&r - rows);
  }
}

TEST(MpNumber, ComparisonMatchesGmpOnRandomOperands) {
  random_numbers rnd;
  for (int iter = 0; iter < 20000; ++iter) {
    mp_number a, b;
    rnd.any_number(a, 6);
    if (rnd.below(3) == 0) {
      std::memcpy(b, a, sizeof(mp_number));  // equal values, maybe other counts
      if (b[0] < 8 && rnd.below(2)) b[++b[0]] = 0;
      if (b[0] > 0 && rnd.below(3) == 0) b[1] ^= 1u << rnd.below(32);
    } else {
      rnd.any_number(b, 6);
    }
    const big va = big_of_limbs(a), vb = big_of_limbs(b);
    const int cmp = mpz_cmp(va.v, vb.v);
    ASSERT_EQ(mp_equal(a, b), cmp == 0 ? 1 : 0) << va.str() << " vs " << vb.str();
    ASSERT_EQ(mp_greater_equal(a, b), cmp >= 0 ? 1 : 0) << va.str() << " vs " << vb.str();
    ASSERT_EQ(a[0], normalised_count(a));
    ASSERT_EQ(b[0], normalised_count(b));
  }
}

TEST(MpNumber, ModSmallMatchesGmp) {
  mp_number x;
  set_limbs(x, {});
  EXPECT_EQ(mp_mod_small(x, 7), 0u);
  set_limbs(x, {0, 0, 0, 0, 0, 1});  // 2^160
  EXPECT_EQ(mp_mod_small(x, 3), 1u);

  random_numbers rnd;
  const uint32_t fixed[] = {1, 2, 3, 10, 13, 251, 257, 1999, 65537, 0x7FFFFFFFu, 0xFFFFFFFFu};
  for (int iter = 0; iter < 20000; ++iter) {
    rnd.any_number(x, 12);
    const uint32_t d = rnd.below(2) ? fixed[rnd.below(std::size(fixed))] : 1 + rnd.below(0xFFFFFFFFu);
    const big v = big_of_limbs(x);
    ASSERT_EQ(mp_mod_small(x, d), mpz_fdiv_ui(v.v, d)) << v.str() << " mod " << d;
  }
}

// Which argument the destination is.
enum class alias { none, first, second, both };

TEST(MpNumber, MultiplyMatchesGmpWithCountsAndAliasing) {
  random_numbers rnd;
  for (int iter = 0; iter < 20000; ++iter) {
    mp_number a, b, out;
    rnd.any_number(a, 6);
    rnd.any_number(b, 6);
    const alias how = static_cast<alias>(rnd.below(4));
    if (how == alias::both) std::memcpy(b, a, sizeof(mp_number));
    const big va = big_of_limbs(a), vb = big_of_limbs(b);
    const uint32_t na = normalised_count(a), nb = normalised_count(b);
    const std::array<uint32_t, MP_WORDS> a_before = std::to_array(a), b_before = std::to_array(b);
    big expected;
    mpz_mul(expected.v, va.v, vb.v);

    uint32_t count;
    switch (how) {
      case alias::none: count = mp_multiply(a, b, out); break;
      case alias::first: count = mp_multiply(a, b, a); std::memcpy(out, a, sizeof out); break;
      case alias::second: count = mp_multiply(a, b, b); std::memcpy(out, b, sizeof out); break;
      case alias::both: count = mp_square(a, a); std::memcpy(out, a, sizeof out); break;
    }
    ASSERT_EQ(count, na + nb) << va.str() << " * " << vb.str();
    ASSERT_EQ(out[0], na + nb) << "the count is not normalised";
    const big got = big_of_limbs(out);
    ASSERT_EQ(mpz_cmp(got.v, expected.v), 0) << va.str() << " * " << vb.str() << " gave " << got.str();
    if (how == alias::none) {  // inputs: only the count word may drop
      for (int i = 1; i < MP_WORDS; ++i) ASSERT_EQ(a[i], a_before[i]);
      for (int i = 1; i < MP_WORDS; ++i) ASSERT_EQ(b[i], b_before[i]);
      ASSERT_EQ(a[0], na);
      ASSERT_EQ(b[0], nb);
    }
  }
}

TEST(MpNumber, MultiplyEdgeCases) {
  mp_number a, b, out;
  set_limbs(a, {1});
  set_limbs(b, {1});
  EXPECT_EQ(mp_multiply(a, b, out), 2u);
  EXPECT_EQ(out[0], 2u);
  EXPECT_EQ(out[1], 1u);
  EXPECT_EQ(out[2], 0u);

  set_limbs(a, {0, 0});
  set_limbs(b, {3, 4, 5});
  EXPECT_EQ(mp_multiply(a, b, out), 3u) << "a zero operand keeps the other's count";
  EXPECT_EQ(out[1] | out[2] | out[3], 0u);

  // (2^192 - 1)^2 = 2^384 - 2^193 + 1, in place
  set_limbs(a, std::vector<uint32_t>(6, 0xFFFFFFFFu));
  EXPECT_EQ(mp_square(a, a), 12u);
  const uint32_t expected[12] = {1, 0, 0, 0, 0, 0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(a[i + 1], expected[i]) << "limb " << i + 1;
}

TEST(MpNumber, SubtractMatchesGmpWithCountsAndAliasing) {
  random_numbers rnd;
  for (int iter = 0; iter < 20000; ++iter) {
    mp_number a, b, out;
    rnd.any_number(a, 12);
    rnd.any_number(b, 12);
    if (rnd.below(8) == 0) std::memcpy(b, a, sizeof(mp_number));
    big va = big_of_limbs(a), vb = big_of_limbs(b);
    if (mpz_cmp(va.v, vb.v) < 0) {
      std::swap(a, b);
      std::swap(va, vb);
    }
    const uint32_t na = normalised_count(a);
    big expected;
    mpz_sub(expected.v, va.v, vb.v);
    switch (static_cast<alias>(rnd.below(3))) {
      case alias::none: mp_subtract(a, b, out); break;
      case alias::first: mp_subtract(a, b, a); std::memcpy(out, a, sizeof out); break;
      default: mp_subtract(a, b, b); std::memcpy(out, b, sizeof out); break;
    }
    ASSERT_EQ(out[0], na) << va.str() << " - " << vb.str();
    const big got = big_of_limbs(out);
    ASSERT_EQ(mpz_cmp(got.v, expected.v), 0) << va.str() << " - " << vb.str() << " gave " << got.str();
  }
}

TEST(MpNumber, SubtractOfEqualNumbersKeepsTheCount) {
  mp_number a, b, out;
  set_limbs(a, {7, 0xFFFFFFFFu, 3});
  set_limbs(b, {7, 0xFFFFFFFFu, 3, 0});
  mp_subtract(a, b, out);
  EXPECT_EQ(out[0], 3u);
  EXPECT_EQ(out[1] | out[2] | out[3], 0u);
  // a borrow running through every limb: 2^128 - 1
  set_limbs(a, {0, 0, 0, 0, 1});
  set_limbs(b, {1});
  mp_subtract(a, b, a);
  EXPECT_EQ(a[0], 5u);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(a[i], 0xFFFFFFFFu);
  EXPECT_EQ(a[5], 0u);
}

TEST(MpNumber, DecrementTop) {
  mp_number q;
  set_limbs(q, {0, 1});  // B
  mp_decrement_top(q);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[1], 0xFFFFFFFFu);
  set_limbs(q, {7});
  mp_decrement_top(q);
  EXPECT_EQ(q[0], 1u);
  EXPECT_EQ(q[1], 6u);
  set_limbs(q, {0, 0, 1});  // B^2 -> (B-1) B
  mp_decrement_top(q);
  EXPECT_EQ(q[0], 2u);
  EXPECT_EQ(q[1], 0u);
  EXPECT_EQ(q[2], 0xFFFFFFFFu);
  set_limbs(q, {0, 0, 5});
  mp_decrement_top(q);
  EXPECT_EQ(q[0], 3u);
  EXPECT_EQ(q[3], 4u);
}

// The preconditions are checked in every build, Release included: a product
// beyond the 63 limbs, a remainder by 0 and a decrement of the number 1 end the
// process with the failed check on stderr instead of writing past a number or
// dividing by zero.
TEST(MpNumberDeathTest, BrokenPreconditionsEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<uint32_t> limbs32(32, 1), limbs31(31, 1);
  const struct {
    const char* what;
    void (*run)(const std::vector<uint32_t>&, const std::vector<uint32_t>&);
    std::vector<uint32_t> a, b;
    const char* message;
  } cases[] = {
      {"64-limb product",
       [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
         mp_number x, y, out;
         set_limbs(x, a);
         set_limbs(y, b);
         mp_multiply(x, y, out);
       },
       limbs32, limbs32, "internal check failed: na \\+ nb <= "},
      {"remainder by 0",
       [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
         mp_number x, m, out;
         set_limbs(x, a);
         set_limbs(m, b);
         mp_remainder(x, m, out);
       },
       {5}, {0, 0}, "internal check failed: t > 0"},
      {"decrement of 1",
       [](const std::vector<uint32_t>& a, const std::vector<uint32_t>&) {
         mp_number q;
         set_limbs(q, a);
         mp_decrement_top(q);
       },
       {1}, {}, "internal check failed: n > 1 \\|\\| q\\[1\\] != 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // alarm: a child that loops instead of stopping at its check dies, with another message
    EXPECT_DEATH((alarm(60), c.run(c.a, c.b)), c.message);
  }
  // the largest product that fits: 31 + 32 limbs
  mp_number x, y, out;
  set_limbs(x, limbs31);
  set_limbs(y, limbs32);
  EXPECT_EQ(mp_multiply(x, y, out), 63u);
  big expected;
  mpz_mul(expected.v, big_of_limbs(x).v, big_of_limbs(y).v);
  EXPECT_EQ(mpz_cmp(big_of_limbs(out).v, expected.v), 0);
}

// out = a mod m, checked against GMP, with the destination being a third
// number, the dividend or the modulus.
void check_remainder(mp_number a, mp_number m, alias how) {
  const big va = big_of_limbs(a), vm = big_of_limbs(m);
  big expected;
  mpz_mod(expected.v, va.v, vm.v);
  mp_number out;
  switch (how) {
    case alias::first: mp_remainder(a, m, a); std::memcpy(out, a, sizeof out); break;
    case alias::second: mp_remainder(a, m, m); std::memcpy(out, m, sizeof out); break;
    default: mp_remainder(a, m, out); break;
  }
  const big got = big_of_limbs(out);
  ASSERT_EQ(mpz_cmp(got.v, expected.v), 0) << va.str() << " mod " << vm.str() << " gave " << got.str();
  ASSERT_EQ(out[0], normalised_count(out)) << "the remainder is normalised";
}

TEST(MpNumber, RemainderMatchesGmpOnRandomOperands) {
  random_numbers rnd;
  for (int iter = 0; iter < 20000; ++iter) {
    mp_number a, m;
    rnd.any_number(a, 12);
    rnd.modulus(m, 6);
    check_remainder(a, m, static_cast<alias>(rnd.below(3)));
    if (HasFatalFailure()) return;
  }
}

TEST(MpNumber, RemainderOfTwelveLimbSquaresBySixLimbModuli) {
  random_numbers rnd;
  for (int iter = 0; iter < 20000; ++iter) {
    mp_number m, x;
    rnd.number(m, 6);
    m[6] |= 1u << rnd.below(32);
    if (rnd.below(2)) {
      // Every limb below the top two is 2^32-1 and the top limb is small: the
      // estimates from the top two limbs are then often one too large and
      // must be lowered.
      for (int i = 1; i <= 4; ++i) m[i] = 0xFFFFFFFFu;
      m[6] = 1 + rnd.below(4);
      if (rnd.below(2)) m[5] = rnd.below(16);
    }
    m[1] |= 1;  // odd, as the factor candidates
    // x < m, as in the squaring chains
    rnd.number(x, 6);
    mp_remainder(x, m, x);
    mp_square(x, x);
    check_remainder(x, m, alias::first);
    if (HasFatalFailure()) return;
  }
}

TEST(MpNumber, RemainderEdgeCases) {
  mp_number a, m;
  set_limbs(a, {5, 0, 0});  // a < m
  set_limbs(m, {0, 1});
  check_remainder(a, m, alias::none);

  set_limbs(a, {3, 4, 5});  // a = m
  set_limbs(m, {3, 4, 5, 0});
  mp_number out;
  mp_remainder(a, m, out);
  EXPECT_EQ(out[0], 0u);

  set_limbs(a, {});  // zero dividend
  set_limbs(m, {7});
  mp_remainder(a, m, out);
  EXPECT_EQ(out[0], 0u);

  // The top two limbs of the dividend equal those of the modulus and the rest
  // is smaller: the first estimate 1*B^2 is too large and becomes (B-1)*B.
  set_limbs(a, {0, 0, 0, 0, 0, 0, 5, 7});
  set_limbs(m, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 5, 7});
  check_remainder(a, m, alias::first);

  set_limbs(a, {3, 4, 5});  // a is m, and out as well
  mp_remainder(a, a, a);
  EXPECT_EQ(a[0], 0u);

  const std::vector<std::vector<uint32_t>> moduli = {
      {1},
      {0xFFFFFFFFu},
      {0xFFFFFFFFu, 1},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // 2^192 - 1
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0x80000000u},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
      {1, 0, 0, 0, 0, 1},
  };
  for (const auto& mod : moduli) {
    // every twelve-limb dividend of all ones, and 2^352
    set_limbs(a, std::vector<uint32_t>(12, 0xFFFFFFFFu));
    set_limbs(m, mod);
    check_remainder(a, m, alias::none);
    set_limbs(a, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    set_limbs(m, mod);
    check_remainder(a, m, alias::second);
    // (m - 1)^2 mod m = 1
    set_limbs(m, mod);
    set_limbs(a, mod);
    a[1] -= 1;
    mp_square(a, a);
    check_remainder(a, m, alias::first);
  }
}

}  // namespace
