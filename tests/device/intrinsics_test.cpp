// The CPU device's integer and float built-ins against plain C++ formulas
// (and GMP for the 64-bit high products) on edge values.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "device/kernel_lang.h"
#include "tests/support/seed.h"

namespace {

// Forms the exact 128-bit product and returns its upper 64 bits. Values pass through GMP in halves
// of 32 bits, since an unsigned long may be no wider than that.
uint64_t gmp_umul64hi(uint64_t a, uint64_t b) {
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  auto set = [](mpz_t z, uint64_t v) {
    mpz_set_ui(z, static_cast<unsigned long>(v >> 32));
    mpz_mul_2exp(z, z, 32);
    mpz_add_ui(z, z, static_cast<unsigned long>(v & 0xffffffffu));
  };
  set(x, a);
  set(y, b);
  mpz_mul(x, x, y);
  mpz_fdiv_q_2exp(x, x, 64);
  // y takes the top 32 bits of the high product before x is cut down to the lower 32. In the other
  // order they would be lost.
  mpz_fdiv_q_2exp(y, x, 32);
  const uint64_t hi = mpz_get_ui(y);
  mpz_fdiv_r_2exp(x, x, 32);
  const uint64_t r = (hi << 32) | mpz_get_ui(x);
  mpz_clears(x, y, nullptr);
  return r;
}

TEST(Intrinsics, HighProducts) {
  const uint32_t edges32[] = {0u, 1u, 2u, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu, 0x12345678u};
  for (uint32_t a : edges32)
    for (uint32_t b : edges32) {
      EXPECT_EQ(__umulhi(a, b), static_cast<uint32_t>((uint64_t{a} * b) >> 32));
      // Both factors are read as signed and widened before multiplying, so the product is exact.
      // The shift then keeps its sign: -1 * 1 gives a high half of -1, where the unsigned version
      // gives 0.
      const int64_t sp = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
      EXPECT_EQ(__mulhi(static_cast<int>(a), static_cast<int>(b)), static_cast<int>(sp >> 32));
    }
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  // Zero, one, all ones, and values on either side of the sign bit and of the 32-bit halves, where
  // carries between partial products matter.
  const uint64_t edges64[] = {0, 1, ~0ull, 1ull << 63, (1ull << 63) - 1, 0xffffffffull, 1ull << 32};
  for (uint64_t a : edges64)
    for (uint64_t b : edges64) EXPECT_EQ(__umul64hi(a, b), gmp_umul64hi(a, b)) << a << " " << b;
  for (int i = 0; i < 10000; ++i) {
    const uint64_t a = rng(), b = rng();
    ASSERT_EQ(__umul64hi(a, b), gmp_umul64hi(a, b)) << a << " " << b;
  }
  // the signed 64-bit high product from the unsigned one
  EXPECT_EQ(__mul64hi(-1, -1), 0);
  EXPECT_EQ(__mul64hi(-1, 1), -1);
  // -2^63 * 2 is -2^64, whose low 64 bits are zero and whose high half is -1.
  EXPECT_EQ(__mul64hi(std::numeric_limits<long long>::min(), 2), -1);
}

TEST(Intrinsics, BitCounts) {
  struct row {
    uint32_t x;
    int popc, clz, ffs;
  };
  // __ffs counts from 1 and returns 0 for zero, and __clz of zero is 32. In 0x0000f0f0 the highest
  // set bit is 15, leaving 16 zeros above it, and the lowest is 4, giving 5.
  const row rows[] = {{0u, 0, 32, 0},           {1u, 1, 31, 1},          {0x80000000u, 1, 0, 32},
                      {0xffffffffu, 32, 0, 1},  {0x00010000u, 1, 15, 17}, {0x0000f0f0u, 8, 16, 5}};
  for (const row& r : rows) {
    EXPECT_EQ(__popc(r.x), r.popc) << r.x;
    EXPECT_EQ(__clz(static_cast<int>(r.x)), r.clz) << r.x;
    EXPECT_EQ(__ffs(static_cast<int>(r.x)), r.ffs) << r.x;
  }
  EXPECT_EQ(__clzll(0), 64);
  EXPECT_EQ(__clzll(1), 63);
  EXPECT_EQ(__popcll(~0ull), 64);
  EXPECT_EQ(__brev(1u), 0x80000000u);
  // The hex digits come out in reverse order, each with its own bits reversed: the final 8 becomes
  // the leading 1, and the 7 becomes e.
  EXPECT_EQ(__brev(0x12345678u), 0x1e6a2c48u);
}

TEST(Intrinsics, FloatConversionsSaturateAndTruncate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct row {
    float f;
    unsigned u;
    int i;
  };
  // Fractions are cut off towards zero, values out of range stop at the nearest limit, and NaN
  // gives 0. The float 4294967040 still fits an unsigned but already saturates the int.
  const row rows[] = {{0.0f, 0u, 0},
                      {-0.0f, 0u, 0},
                      {0.99999994f, 0u, 0},
                      {1.5f, 1u, 1},
                      {-1.5f, 0u, -1},
                      {16777217.0f, 16777216u, 16777216},  // not representable: the float is 2^24
                      {4294967040.0f, 4294967040u, 2147483647},
                      {4294967296.0f, 4294967295u, 2147483647},
                      {1e20f, 4294967295u, 2147483647},
                      {-1e20f, 0u, -2147483647 - 1},
                      {inf, 4294967295u, 2147483647},
                      {-inf, 0u, -2147483647 - 1},
                      {nan, 0u, 0}};
  for (const row& r : rows) {
    EXPECT_EQ(__float2uint_rz(r.f), r.u) << r.f;
    EXPECT_EQ(__float2int_rz(r.f), r.i) << r.f;
  }
  // The literal rounds to the float 2^64, one past the largest 64-bit value, so the result
  // saturates.
  EXPECT_EQ(__float2ull_rz(1.8446744e19f), ~0ull);
  EXPECT_EQ(__double2uint_rz(4294967295.9), 4294967295u);
}

TEST(Intrinsics, RoundToNearestEven) {
  // 2^24 + 1 lies halfway between two floats and rounds to the even one
  EXPECT_EQ(__uint2float_rn(16777217u), 16777216.0f);
  // 2^24 + 3 lies halfway between 2^24 + 2 and 2^24 + 4. The tie goes to the even significand,
  // here the upper one.
  EXPECT_EQ(__uint2float_rn(16777219u), 16777220.0f);
  EXPECT_EQ(__uint2float_rn(0xffffffffu), 4294967296.0f);
  EXPECT_EQ(__int2float_rn(-16777217), -16777216.0f);
  EXPECT_EQ(__ull2float_rn(0xffffffffffffffffull), 18446744073709551616.0f);
  // one correctly rounded division: 1/3 is 0x3eaaaaab
  EXPECT_EQ(__float_as_uint(__fdiv_rn(1.0f, 3.0f)), 0x3eaaaaabu);
  EXPECT_EQ(__float_as_uint(__fdiv_rn(__uint_as_float(0x3f7ffffbu), 3.0f)),
            __float_as_uint(static_cast<float>(static_cast<double>(__uint_as_float(0x3f7ffffbu)) / 3.0)));
  const zorv::test::test_seed seed;
  std::mt19937 rng(static_cast<uint32_t>(seed.value()));
  for (int i = 0; i < 100000; ++i) {
    // Setting the lowest bit keeps the divisor from being zero.
    const float x = __uint2float_rn(rng()), y = __uint2float_rn(rng() | 1u);
    // a double quotient of two floats rounded to float is the correctly rounded float quotient
    ASSERT_EQ(__fdiv_rn(x, y), static_cast<float>(static_cast<double>(x) / static_cast<double>(y)));
  }
}

TEST(Intrinsics, ProductsAndBitPatterns) {
  // the product of two floats is exact in double: rounded once to float it is
  // the correctly rounded product
  std::mt19937 rng(11);
  for (int i = 0; i < 100000; ++i) {
    // The mask clears the sign and the lowest exponent bit. The exponent field can then never be
    // all ones, so neither factor is an infinity or NaN.
    const float x = __uint_as_float(rng() & 0x7f7fffffu), y = __uint_as_float(rng() & 0x7f7fffffu);
    // Skips products close to or beyond the largest float, about 3.4028e38.
    if (std::isinf(static_cast<double>(x) * y) || static_cast<double>(x) * y > 3.4e38) continue;
    ASSERT_EQ(__fmul_rn(x, y), static_cast<float>(static_cast<double>(x) * static_cast<double>(y))) << x << " " << y;
  }
  EXPECT_EQ(__int_as_float(0x3f800000), 1.0f);
  EXPECT_EQ(__int_as_float(static_cast<int>(0xc0000000u)), -2.0f);
  // The pattern is a negative subnormal. It must come back bit for bit, not flushed to zero.
  EXPECT_EQ(__float_as_uint(__int_as_float(static_cast<int>(0x80000001u))), 0x80000001u);
}

TEST(Intrinsics, AtomicAddReturnsTheOldValue) {
  // 0xfffffffe + 3 is 2^32 + 1, which leaves 1 in 32 bits.
  unsigned v = 0xfffffffeu;
  EXPECT_EQ(atomicAdd(&v, 3u), 0xfffffffeu);
  EXPECT_EQ(v, 1u);  // wraps like the GPU's 32-bit addition
}

TEST(Intrinsics, AtomicAndReturnsTheOldValue) {
  unsigned v = 0xf0f0ff00u;
  EXPECT_EQ(atomicAnd(&v, 0x3c3cf0f0u), 0xf0f0ff00u);
  EXPECT_EQ(v, 0x3030f000u);
  EXPECT_EQ(atomicAnd(&v, 0u), 0x3030f000u);
  EXPECT_EQ(v, 0u);
}

// atomicInc goes to 0 once the old value has reached the limit, and otherwise adds one. atomicDec
// goes to the limit from 0 or from above it, so both 0 and 7 become 5 with a limit of 5.
TEST(Intrinsics, AtomicIncAndDecWrap) {
  unsigned v = 9;
  EXPECT_EQ(atomicInc(&v, 9u), 9u);
  EXPECT_EQ(v, 0u);
  v = 10000;
  EXPECT_EQ(atomicInc(&v, 10000u), 10000u);
  EXPECT_EQ(v, 0u);
  v = 12000;  // beyond the limit: also back to 0
  atomicInc(&v, 10000u);
  EXPECT_EQ(v, 0u);
  v = 3;
  atomicInc(&v, 10000u);
  EXPECT_EQ(v, 4u);
  v = 0;
  EXPECT_EQ(atomicDec(&v, 5u), 0u);
  EXPECT_EQ(v, 5u);
  v = 7;
  atomicDec(&v, 5u);
  EXPECT_EQ(v, 5u);
}

}  // namespace
