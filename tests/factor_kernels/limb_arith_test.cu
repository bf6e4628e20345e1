// The CPU device's 64-bit limb primitives against GMP on edge values: all
// ones (every carry and borrow taken), zero, single bits, and random limbs,
// for the two and three limbs the kernels use; the batched forms against
// the single ones; the three- and two-limb squaring steps' squares and
// reductions; and the eight-candidate IFMA step's residues.
// (GoogleTest first: kernel_lang.h's attribute macros would rename its own.)
#include <gmp.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "device/kernel_lang.h"
#include "factor_kernels/barrett.h"
#include "factor_kernels/limbs.h"
#include "tests/support/seed.h"

// Only hosts with 128-bit products have the 64-bit limbs.
#if ZORV_FACTOR_LIMB_BITS == 64

namespace zorv::test {
namespace {

using namespace zorv::factor::limbs64;

template <int N>
void to_mpz(mpz_t out, const mp<N>& x) {
  mpz_import(out, N, -1, sizeof(limb), 0, 0, x.w);
}

template <int N>
std::vector<mp<N>> edge_values(std::mt19937_64& rng) {
  const limb picks[] = {0, 1, ~limb{0}, limb{1} << 63, ~limb{0} - 1, 0x8000000000000001u};
  std::vector<mp<N>> v;
  for (limb p : picks)
    for (limb p2 : picks) {
      mp<N> x;
      for (int i = 0; i < N; ++i) x.w[i] = i % 2 ? p2 : p;
      v.push_back(x);
    }
  for (int j = 0; j < 200; ++j) {
    mp<N> x;
    for (int i = 0; i < N; ++i) x.w[i] = rng();
    if (j % 3 == 0) x.w[rng() % N] = ~limb{0};
    v.push_back(x);
  }
  return v;
}

template <int N>
void check_square(std::mt19937_64& rng) {
  mpz_t a, want, got;
  mpz_inits(a, want, got, nullptr);
  const std::vector<mp<N>> v = edge_values<N>(rng);
  for (size_t i = 0; i < v.size(); ++i) {
    const mp<N> pair[2] = {v[i], v[(i * 7 + 3) % v.size()]};
    mp<2 * N> sq[2];
    mp_square_batch(pair, sq);
    for (int m = 0; m < 2; ++m) {
      to_mpz(a, pair[m]);
      mpz_mul(want, a, a);
      to_mpz(got, sq[m]);
      ASSERT_EQ(mpz_cmp(got, want), 0) << N << " limbs, value " << i << " of the pair, slot " << m;
      to_mpz(got, mp_square(pair[m]));
      ASSERT_EQ(mpz_cmp(got, want), 0) << N << " limbs, value " << i;
      if constexpr (N == 3) {
        if (wide_ops_enabled) {
          mp<6> wide;
          wide_square3(pair[m].w, wide.w);
          to_mpz(got, wide);
          ASSERT_EQ(mpz_cmp(got, want), 0) << "three-limb step's square, value " << i;
        }
      }
      if constexpr (N == 2) {
        if (two_limb_ops_enabled) {
          mp<4> two;
          two_limb_square(pair[m].w, two.w);
          to_mpz(got, two);
          ASSERT_EQ(mpz_cmp(got, want), 0) << "two-limb step's square, value " << i;
        }
      }
    }
  }
  mpz_clears(a, want, got, nullptr);
}

TEST(LimbArithmetic64, SquareMatchesGmp) {
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  check_square<2>(rng);
  check_square<3>(rng);
}

// p - qq*q modulo 2^192, qq = bits [192, 384) of t*u less t0*u0 and the low
// halves of t0*u1 and t1*u0, on edge values of all four.
TEST(LimbArithmetic64, ThreeLimbReductionMatchesGmp) {
  if (!wide_ops_enabled) GTEST_SKIP() << "this processor has no mulx and adx";
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  mpz_t t, u, q, p, kept, part, want, got, mod;
  mpz_inits(t, u, q, p, kept, part, want, got, mod, nullptr);
  mpz_setbit(mod, 3 * 64);
  const std::vector<mp<3>> v = edge_values<3>(rng);
  const size_t n = v.size();
  for (size_t i = 0; i < n * 4; ++i) {
    const mp<3>& tv = v[i % n];
    const mp<3>& uv = v[(i * 7 + 1) % n];
    const mp<3>& qv = v[(i * 13 + 2) % n];
    mp<3> pv = v[(i * 5 + 3) % n];
    to_mpz(t, tv);
    to_mpz(u, uv);
    to_mpz(q, qv);
    to_mpz(p, pv);
    mpz_mul(kept, t, u);
    mpz_import(part, 1, -1, sizeof(limb), 0, 0, &tv.w[0]);
    mpz_mul_ui(part, part, uv.w[0]);
    mpz_sub(kept, kept, part);
    const limb low01 = tv.w[0] * uv.w[1], low10 = tv.w[1] * uv.w[0];
    mpz_import(part, 1, -1, sizeof(limb), 0, 0, &low01);
    mpz_mul_2exp(part, part, 64);
    mpz_sub(kept, kept, part);
    mpz_import(part, 1, -1, sizeof(limb), 0, 0, &low10);
    mpz_mul_2exp(part, part, 64);
    mpz_sub(kept, kept, part);
    mpz_fdiv_q_2exp(kept, kept, 3 * 64);
    mpz_mul(kept, kept, q);
    mpz_sub(want, p, kept);
    mpz_mod(want, want, mod);
    wide_reduce3(tv.w, uv.w, qv.w, pv.w);
    to_mpz(got, pv);
    ASSERT_EQ(mpz_cmp(got, want), 0) << "case " << i;
  }
  mpz_clears(t, u, q, p, kept, part, want, got, mod, nullptr);
}

// p - qq*q modulo 2^128 for t and u of NT limbs, qq = bits [64*NT,
// 64*NT + 128) of t*u less the partial products below limb NT-2 and the low
// halves of those at limb NT-2, on edge values of all four.
template <int NT>
void check_two_limb_reduction(std::mt19937_64& rng) {
  constexpr int K = NT - 1;
  mpz_t t, u, q, p, kept, part, want, got, mod;
  mpz_inits(t, u, q, p, kept, part, want, got, mod, nullptr);
  mpz_setbit(mod, 2 * 64);
  const std::vector<mp<NT>> tu = edge_values<NT>(rng);
  const std::vector<mp<2>> v = edge_values<2>(rng);
  const size_t n = v.size();
  for (size_t i = 0; i < n * 4; ++i) {
    const mp<NT>& tv = tu[i % tu.size()];
    const mp<NT>& uv = tu[(i * 7 + 1) % tu.size()];
    const mp<2>& qv = v[(i * 13 + 2) % n];
    mp<2> pv = v[(i * 5 + 3) % n];
    to_mpz(t, tv);
    to_mpz(u, uv);
    to_mpz(q, qv);
    to_mpz(p, pv);
    mpz_mul(kept, t, u);
    for (int a = 0; a < NT; ++a)
      for (int b = 0; a + b < K; ++b) {
        if (a + b < K - 1) {
          mpz_import(part, 1, -1, sizeof(limb), 0, 0, &tv.w[a]);
          mpz_mul_ui(part, part, uv.w[b]);
        } else {
          const limb low = tv.w[a] * uv.w[b];
          mpz_import(part, 1, -1, sizeof(limb), 0, 0, &low);
        }
        mpz_mul_2exp(part, part, 64 * (a + b));
        mpz_sub(kept, kept, part);
      }
    mpz_fdiv_q_2exp(kept, kept, NT * 64);
    mpz_mul(kept, kept, q);
    mpz_sub(want, p, kept);
    mpz_mod(want, want, mod);
    two_limb_reduce(tv.w, uv.w, qv.w, pv.w);
    to_mpz(got, pv);
    ASSERT_EQ(mpz_cmp(got, want), 0) << NT << "-limb t and u, case " << i;
  }
  mpz_clears(t, u, q, p, kept, part, want, got, mod, nullptr);
}

TEST(LimbArithmetic64, TwoLimbReductionMatchesGmp) {
  if (!two_limb_ops_enabled) GTEST_SKIP() << "this processor has no mulx and adx";
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  check_two_limb_reduction<2>(rng);
  check_two_limb_reduction<3>(rng);
}

TEST(LimbArithmetic64, SubtractionBorrowsThroughEveryLimb) {
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  mpz_t a, b, want, got, mod;
  mpz_inits(a, b, want, got, mod, nullptr);
  mpz_setbit(mod, 3 * 64);
  const std::vector<mp<3>> v = edge_values<3>(rng);
  for (const mp<3>& x : v)
    for (size_t j = 0; j < v.size(); j += 5) {
      to_mpz(a, x);
      to_mpz(b, v[j]);
      mpz_sub(want, a, b);
      mpz_mod(want, want, mod);
      to_mpz(got, mp_sub(x, v[j]));
      ASSERT_EQ(mpz_cmp(got, want), 0);
    }
  mpz_clears(a, b, want, got, mod, nullptr);
}

TEST(LimbArithmetic64, RunTimeShiftOfEveryCount) {
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  mpz_t a, want, got;
  mpz_inits(a, want, got, nullptr);
  for (const mp<6>& x : edge_values<6>(rng)) {
    for (unsigned s = 0; s < 64; ++s) {
      volatile unsigned run_time = s;  // not a constant for the compiler
      to_mpz(a, x);
      mpz_fdiv_q_2exp(want, a, 2 * 64 + s);
      mpz_fdiv_r_2exp(want, want, 3 * 64);
      to_mpz(got, mp_shr_limbs_bits<3, 2>(x, run_time));
      ASSERT_EQ(mpz_cmp(got, want), 0) << "shift " << s;
    }
  }
  mpz_clears(a, want, got, nullptr);
}

#if ZORV_IFMA_STEP
// The IFMA step's residues of eight candidates against GMP: q at the bottom
// of the kernels' levels, far below the step's R, and at the top of each
// limb count of the step (two, three and four limbs of 52 bits), start
// values above the step's limbs and the largest ones (2^156 - 1 and
// 2^192 - 1), a start value of q itself (whose Montgomery form is q before
// the final subtraction), and published and computed factors with residues
// q-1, 1 and 2. Each group runs as eight lanes of the table, and each case
// once more in all eight lanes of its own group.
struct ifma_case {
  const char* q;
  const char* a;
  int count;
  const char* want;  // the known residue, or null
};

const ifma_case ifma_cases[] = {
    // q below 2^100: two limbs of 52 bits, with start values of up to three
    {"0xfffffffffffffffffffffffff", "0xfffffffffffffffffffffffffffffffffffffff", 60, nullptr},  // 2^100 - 1
    {"0x8000000000000000000000001", "100000000000000000000000000000000", 55, nullptr},          // 2^99 + 1, 10^32
    {"0x1fffffffffffffff", "3", 100, nullptr},                                                 // 2^61 - 1
    {"0xfffffffffffffffffffffffff", "0xffffffffffffffffffffffffe", 1, "1"},
    {"0xc3a5c85c97cb3127b3a51db9d", "0x100000000000000000000000000", 20, nullptr},  // a = 2^104: a_lo = 0
    {"242557615644693265201", "2", 31, "2"},                                        // a published factor of MM31
    {"5121133208275538411521", "10", 54, "5121133208275538411520"},                 // of 10^(2^54)+1
    {"0x1000000000000000000000001", "0x800000000000000000000003039", 80, nullptr},              // 2^96 + 1
    // q just above 2^100 and up: three limbs of 52 bits
    {"0x10000000000000000000000001", "3", 100, nullptr},  // 2^100 + 1
    {"0xffffffffffffffffffffffffffffffffff", "0xffffffffffffffffffffffffffffffffffffffffffffffff", 120,
     nullptr},                                                // 2^136 - 1, 2^192 - 1
    {"0x7fffffffffffffffffffffffffffffff", "3", 127, "9"},  // 2^127 - 1
    {"34033229682586760290598340920344577", "10", 93, "34033229682586760290598340920344576"},  // of 10^(2^93)+1
    {"20565249888408709065661508222977", "6", 80, "1"},                                         // of 6^(2^79)+1
    {"0xb5c3a9d1e7f20486a3c5e7d9b1f3", "0x1000000000000000000000000000000000000001", 90, nullptr},
    {"0x2000000000000000000000000000001", "0xfedcba9876543210fedcba9876543210fedcba98", 64, nullptr},
    {"0xfffffffffffffffffffffffffffd", "0xfffffffffffffffffffffffffffc", 2, "1"},
    // q below 2^152: three limbs of 52 bits
    {"0x280000000000000000000000000000001", "3", 126, "0x280000000000000000000000000000000"},  // 5*2^127+1
    {"0x280000000000000000000000000000001", "3", 127, "1"},
    {"0x1000000000000000000000001", "2", 150, nullptr},  // 2^96 + 1
    {"0xffffffffffffffffffffffffffffffffffffff", "0xfffffffffffffffffffffffffffffffffffffff", 140, nullptr},
    {"0xfffffffffffffffffffffffffffffffffffffd", "0xfffffffffffffffffffffffffffffffffffffd", 0, "0"},
    {"0xffffffffffffffffffffffffffffffffffffff", "0xfffffffffffffffffffffffffffffffffffffe", 0,
     "0xfffffffffffffffffffffffffffffffffffffe"},
    {"0x100000000000000000000000000000001", "0x100000000000000000000000000000001", 5, "0"},
    {"0x1a2b3c4d5e6f708192a3b4c5d6e7f8091b3", "0x5c13fd0d06c52e41", 139, nullptr},  // an odd q of 137 bits
    // q above 2^152: four limbs, up to the widest kernels' 2^188
    {"0x2d96000000000000000000000000000000000000001", "3", 156, "1"},  // 5835*2^157+1
    {"0x100000000000000000000000000000000000001", "0xffffffffffffffffffffffffffffffffffffffffffffffff", 160,
     nullptr},
    {"0xfffffffffffffffffffffffffffffffffffffffffffffff", "0xffffffffffffffffffffffffffffffffffffffffffffffff",
     169, nullptr},  // 2^188 - 1
    {"0xfffffffffffffffffffffffffffffffffffffffffffffff", "0xfffffffffffffffffffffffffffffffffffffffffffffff", 3,
     "0"},
    {"0xfffffffffffffffffffffffffffffffffffffffffffffff", "0xffffffffffffffffffffffffffffffffffffffffffffffe", 1,
     "1"},
    {"0x4000000000000000010000000000000000000000001", "0x100000000000000000000000000000000", 127, nullptr},
    {"0xb8a3fd2c9e45f01a7c3b5d9e8f7061524d3c2b1a09f8e7d", "0x3e1f2d3c4b5a69788796a5b4c3d2e1f", 169, nullptr},
    {"0x100000000000000000000000000000000000001", "1", 7, "1"},
};

void set_mp(mp<3>& x, const mpz_t v) {
  x = mp<3>{};
  size_t words = 0;
  ASSERT_LE(mpz_sizeinbase(v, 2), 192u);
  mpz_export(x.w, &words, -1, sizeof(limb), 0, 0, v);
}

// The eight cases of c (lane m takes c[m]) through the step: the lanes'
// a^(2^count) mod q (E = 0), or (2^E)^(2^count) mod q for the double
// Mersenne kernels' E of 128 and 256, against GMP.
void check_ifma_group(const ifma_case* (&c)[8], int E, int count) {
  mpz_t q, a, e, want, got;
  mpz_inits(q, a, e, want, got, nullptr);
  uint64_t qs[8][3], as[8][3], rs[8][3] = {};
  int bits[8];
  int top = 0;
  for (int m = 0; m < 8; ++m) {
    mpz_set_str(q, c[m]->q, 0);
    mpz_set_str(a, c[m]->a, 0);
    mp<3> x;
    set_mp(x, q);
    for (int i = 0; i < 3; ++i) qs[m][i] = x.w[i];
    set_mp(x, a);
    for (int i = 0; i < 3; ++i) as[m][i] = x.w[i];
    bits[m] = static_cast<int>(mpz_sizeinbase(q, 2));
    top = std::max(top, bits[m]);
  }
  const int n = top <= 100 ? 2 : top <= 152 ? 3 : 4;
  const uint64_t(*start)[3] = E == 0 ? as : nullptr;
  if (n == 2)
    zorv::factor::ifma::power_residues<2>(qs, bits, start, E, count, rs);
  else if (n == 3)
    zorv::factor::ifma::power_residues<3>(qs, bits, start, E, count, rs);
  else
    zorv::factor::ifma::power_residues<4>(qs, bits, start, E, count, rs);
  for (int m = 0; m < 8; ++m) {
    mpz_set_str(q, c[m]->q, 0);
    mpz_ui_pow_ui(e, 2, count);
    if (E == 0) {
      mpz_set_str(a, c[m]->a, 0);
    } else {
      mpz_set_ui(a, 1);
      mpz_mul_2exp(a, a, E);
    }
    mpz_powm(want, a, e, q);
    mpz_import(got, 3, -1, sizeof(uint64_t), 0, 0, rs[m]);
    EXPECT_EQ(mpz_cmp(got, want), 0) << "q " << c[m]->q << " E " << E << " count " << count;
    if (E == 0 && c[m]->want != nullptr && c[m]->count == count) {
      mpz_set_str(want, c[m]->want, 0);
      EXPECT_EQ(mpz_cmp(got, want), 0) << "q " << c[m]->q << " known residue " << c[m]->want;
    }
  }
  mpz_clears(q, a, e, want, got, nullptr);
}

// 2^e mod q, the step's start for its constants, for q from 61 to 189 bits
// (the widest kernel's q are below 2^188) and e from 0 to far above q (in
// several remainders of at most 45 bits).
TEST(IfmaStep, PowersOfTwoModQMatchGmp) {
  const char* const moduli[] = {
      "0x1fffffffffffffff",                                  // 2^61 - 1
      "0x1000000000000000000000001",                         // 2^96 + 1
      "0x2d4f7a3b19c8e6015f3a9b7c4e2d1f0a53",                 // 134 bits
      "0x1000000000000000000000000000000000000000000000e5",  // 189 bits
      "0x1fffffffffffffffffffffffffffffffffffffffffffffff",  // 2^189 - 1
  };
  mpz_t q, two, e, want, got;
  mpz_inits(q, two, e, want, got, nullptr);
  mpz_set_ui(two, 2);
  for (const char* text : moduli) {
    mpz_set_str(q, text, 0);
    mp<3> x;
    set_mp(x, q);
    const uint64_t qs[3] = {x.w[0], x.w[1], x.w[2]};
    const int bits = static_cast<int>(mpz_sizeinbase(q, 2));
    for (int exp : {0, 1, 63, 64, bits - 1, bits, bits + 44, bits + 45, bits + 46, bits + 91, 157, 209, 312, 464}) {
      if (exp < 0) continue;
      uint64_t r[3];
      zorv::factor::ifma::pow2_mod(qs, bits, exp, r);
      mpz_set_ui(e, static_cast<unsigned long>(exp));
      mpz_powm(want, two, e, q);
      mpz_import(got, 3, -1, sizeof(uint64_t), 0, 0, r);
      EXPECT_EQ(mpz_cmp(got, want), 0) << "q " << text << " e " << exp;
    }
  }
  mpz_clears(q, two, e, want, got, nullptr);
}

TEST(IfmaStep, ResiduesOfEdgeCandidatesMatchGmp) {
  if (!zorv::factor::ifma_ops_enabled) GTEST_SKIP() << "this processor has no AVX-512 IFMA";
  constexpr int cases = sizeof(ifma_cases) / sizeof(ifma_cases[0]);
  static_assert(cases % 8 == 0, "whole groups");
  for (int g = 0; g < cases; g += 8) {
    const ifma_case* group[8];
    for (int m = 0; m < 8; ++m) group[m] = &ifma_cases[g + m];
    check_ifma_group(group, 0, group[0]->count);
    check_ifma_group(group, 128, 24);  // the published MM31 factor's residue is 2
    check_ifma_group(group, 256, 23);
  }
  for (const ifma_case& c : ifma_cases) {
    const ifma_case* group[8];
    for (auto& p : group) p = &c;
    check_ifma_group(group, 0, c.count);
    check_ifma_group(group, 256, 100);
  }
}
#endif

}  // namespace
}  // namespace zorv::test

#else

TEST(LimbArith, NoSixtyFourBitLimbsOnThisHost) { GTEST_SKIP() << "32-bit limbs only"; }

#endif
