// The host's re-check of the GPU sample (candidate and residue) and the
// index m of a generalized Fermat factor, on result buffers filled by hand.
// Built for every base: the residues and the factor indices depend on it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "common/run_state.h"
#include "device/runtime.h"
#include "factor_kernels/result_buffer.h"
#include "report/residue_check.h"
#include "tests/report/report_test_util.h"
#include "tests/support/known_factors.h"

namespace {

using zorv::test::big;
using zorv::test::child_outcome;
using zorv::test::power_of_power;
using zorv::test::run_in_child;

const std::string CLASS_ERROR = "ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n";
const std::string EXPONENTIATION_ERROR = "ERROR: Exponentiation failure\n";

std::string sieve_error(int d) {
  return "ERROR: GPU sieve problems.  Factor divisible by " + std::to_string(d) + "\n";
}
std::string slip_warning(int d) {
  return "WARNING: Factor divisible by " + std::to_string(d) +
         ".  Only occasionally should GPU sieve let small factors slip through\n";
}

big product(std::initializer_list<const char*> factors) {
  big r(1ul);
  for (const char* f : factors) {
    big x(f);
    mpz_mul(r.v, r.v, x.v);
  }
  return r;
}

const char* const P61 = "2305843009213693951";  // 2^61 - 1, prime
const char* const MM31_FACTOR = "87054709261955177";

class ResultBuffer : public testing::Test {
 protected:
  run_state rs;
  std::vector<uint32_t> device_words = std::vector<uint32_t>(RES_WORDS);

  void SetUp() override {
    init_run_state(&rs);
    ASSERT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&rs.h_RES), RES_BYTES, cudaHostAllocDefault), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&rs.d_RES), RES_BYTES), cudaSuccess);
    for (int i = 0; i < RES_WORDS; ++i) {
      rs.h_RES[i] = 0xA5A5A5A5u;  // stale host contents
      device_words[i] = 0x5A5A0000u + i;
    }
    rs.is_fermat = 1;
    rs.exponent = 23;
    rs.verbosity = 1;
    upload();
  }
  void TearDown() override {
    cudaFreeHost(rs.h_RES);
    cudaFree(rs.d_RES);
  }
  void upload() { cudaMemcpy(rs.d_RES, device_words.data(), RES_BYTES, cudaMemcpyHostToDevice); }

  void put_sample(const big& q, const big& r) {
    zorv::test::store_result_number(device_words.data(), RES_VERIFY_CANDIDATE, q);
    zorv::test::store_result_number(device_words.data(), RES_VERIFY_RESIDUE, r);
    upload();
  }
  // The check's own residue for q: BASE^(2^(e-1)) or 2^(2^p).
  big expected_residue(const big& q) const {
    return rs.is_fermat ? power_of_power(BASE, rs.exponent - 1, q) : power_of_power(2, rs.exponent, q);
  }
  std::string verifying_line(const big& q, const big& r) const {
    return "Verifying (" + std::to_string(rs.is_fermat ? BASE : 2) + "^(2^" + std::to_string(rs.exponent) +
           ")) % " + q.str() + " = " + r.str() + "\n";
  }
  child_outcome verify(uint64_t k_remaining) {
    return run_in_child([&] { verify_gpu_residue(&rs, k_remaining); });
  }
};

TEST_F(ResultBuffer, CopiesTheVerifyRecordFromTheDevice) {
  const big q(P61);
  put_sample(q, expected_residue(q));
  verify_gpu_residue(&rs, 1000);
  for (int i = 0; i < RES_VERIFY_FIRST; ++i) ASSERT_EQ(rs.h_RES[i], 0xA5A5A5A5u) << "word " << i;
  for (int i = RES_VERIFY_FIRST; i < RES_WORDS; ++i) ASSERT_EQ(rs.h_RES[i], device_words[i]) << "word " << i;
}

// A record of zeros means block 0 had no survivor: accepted silently whatever
// the candidates left (a few dozen candidates can all fall to the sieve).
TEST_F(ResultBuffer, ZeroRecordIsAccepted) {
  put_sample(big(0ul), big(0ul));
  rs.verbosity = 3;
  for (uint64_t left : {15ull, 16ull, 40ull, 1000000ull}) {
    const child_outcome r = verify(left);
    EXPECT_EQ(r.exit_code, 0) << left;
    EXPECT_EQ(r.out, "") << left;
  }
}

// A zero candidate with a residue is no record of block 0's: a class failure.
TEST_F(ResultBuffer, ZeroCandidateWithAResidueIsAClassFailure) {
  put_sample(big(0ul), big(5ul));
  rs.verbosity = 1;
  for (uint64_t left : {15ull, 16ull}) {
    const child_outcome r = verify(left);
    EXPECT_EQ(r.exit_code, 1) << left;
    EXPECT_EQ(r.out, CLASS_ERROR) << left;
  }
}

// However few candidates the chunk had: a device that computes nothing must
// not pass the check in narrow k ranges.
TEST_F(ResultBuffer, ZeroResidueOfAGoodCandidateIsAnExponentiationFailure) {
  put_sample(big(P61), big(0ul));
  for (uint64_t left : {1ull, 15ull, 16ull, 1000000ull}) {
    const child_outcome r = verify(left);
    EXPECT_EQ(r.exit_code, 0) << left << ": the run goes on";
    EXPECT_EQ(r.out, EXPONENTIATION_ERROR) << left;
  }
}

TEST_F(ResultBuffer, CandidatesWithSmallFactorsEndTheProcess) {
  struct row {
    big q;
    std::string message;
  };
  const row rows[] = {
      {big(15ul), CLASS_ERROR},
      {product({"2", P61}), CLASS_ERROR},
      {product({"3", P61}), CLASS_ERROR},
      {product({"5", P61}), CLASS_ERROR},
      {product({"7", P61}), CLASS_ERROR},
      {product({"11", P61}), CLASS_ERROR},
      {product({"23", "11", P61}), CLASS_ERROR},
      {product({"13", "13", P61}), sieve_error(13)},
      {big(169ul), sieve_error(13)},
      {product({"17", "19", P61}), sieve_error(17)},
      {product({"241", "251", P61}), sieve_error(241)},
      {product({"251", P61, P61}), sieve_error(251)},
  };
  for (const row& c : rows) {
    put_sample(c.q, expected_residue(c.q));
    const child_outcome r = verify(1u << 20);
    EXPECT_EQ(r.exit_code, 1) << c.q.str();
    EXPECT_EQ(r.out, c.message) << c.q.str();
  }
}

TEST_F(ResultBuffer, FactorsFrom257To1999AreWarnedAboutOnlyAtVerbosity3) {
  struct row {
    big q;
    std::vector<int> warned;
  };
  const row rows[] = {
      {product({"257", "263", P61}), {257, 263}},
      {product({"1999", P61}), {1999}},
      {product({"2003", P61}), {}},
      {product({"257", "257", P61}), {257}},
  };
  for (const row& c : rows) {
    put_sample(c.q, expected_residue(c.q));
    rs.verbosity = 3;
    child_outcome r = verify(1u << 20);
    std::string expected = verifying_line(c.q, expected_residue(c.q));
    for (int d : c.warned) expected += slip_warning(d);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, expected) << "the exponentiation check follows and passes";

    rs.verbosity = 2;
    r = verify(1u << 20);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");

    // the check after the warnings still runs
    rs.verbosity = 3;
    big wrong;
    mpz_add_ui(wrong.v, expected_residue(c.q).v, 1);
    put_sample(c.q, wrong);
    r = verify(1u << 20);
    EXPECT_EQ(r.out.substr(r.out.size() - EXPONENTIATION_ERROR.size()), EXPONENTIATION_ERROR);
  }
}

// Exponent 23: E = 22, that is 19 squarings from BASE^8. Neighbouring
// powers are rejected, so the count of squarings is exact.
TEST_F(ResultBuffer, GeneralizedFermatExponent23) {
  const big q = product({P61, "1000000007"});
  rs.exponent = 23;
  for (unsigned e = 20; e <= 24; ++e) {
    put_sample(q, power_of_power(BASE, e, q));
    const child_outcome r = verify(1u << 20);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, e == 22 ? "" : EXPONENTIATION_ERROR) << "BASE^(2^" << e << ")";
  }
  put_sample(q, power_of_power(2, 22, q));
  EXPECT_EQ(verify(1u << 20).out, EXPONENTIATION_ERROR) << "the base is BASE, not 2";

  rs.verbosity = 3;
  put_sample(q, power_of_power(BASE, 22, q));
  EXPECT_EQ(verify(1u << 20).out, verifying_line(q, power_of_power(BASE, 22, q)));
  EXPECT_EQ(verifying_line(q, big(0ul)).rfind("Verifying (" + std::to_string(BASE) + "^(2^23)) % ", 0), 0u);
}

// MM31: E = 31, 28 squarings from 2^8, in every build; for a factor of
// MM31 = 2^(2^31-1) - 1 the residue is 2.
TEST_F(ResultBuffer, DoubleMersenneMM31) {
  rs.is_fermat = 0;
  rs.exponent = 31;
  const big q(MM31_FACTOR);
  ASSERT_EQ(mpz_cmp_ui(expected_residue(q).v, 2), 0);
  put_sample(q, big(2ul));
  rs.verbosity = 3;
  child_outcome r = verify(1u << 20);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Verifying (2^(2^31)) % 87054709261955177 = 2\n");

  rs.verbosity = 1;
  const big other = product({P61, "1000000007"});
  for (unsigned e = 30; e <= 32; ++e) {
    put_sample(other, power_of_power(2, e, other));
    EXPECT_EQ(verify(1u << 20).out, e == 31 ? "" : EXPONENTIATION_ERROR) << "2^(2^" << e << ")";
  }
  if (BASE != 2) {
    put_sample(other, power_of_power(BASE, 31, other));
    EXPECT_EQ(verify(1u << 20).out, EXPONENTIATION_ERROR) << "the base is 2, not BASE";
  }
}

// Random prime candidates of 60 to 192 bits and every supported exponent.
TEST_F(ResultBuffer, RandomCandidatesAndExponents) {
  const zorv::test::test_seed seed;
  std::mt19937_64 gen(seed.value());
  gmp_randstate_t state;
  gmp_randinit_default(state);
  gmp_randseed_ui(state, static_cast<unsigned long>(gen()));
  for (int iter = 0; iter < 60; ++iter) {
    rs.is_fermat = iter % 4 != 0;
    rs.exponent = rs.is_fermat ? 23 + static_cast<uint32_t>(gen() % 137)
                               : std::array<uint32_t, 5>{31, 61, 89, 107, 127}[gen() % 5];
    big q;
    mpz_urandomb(q.v, state, 60 + gen() % 132);
    mpz_setbit(q.v, mpz_sizeinbase(q.v, 2) < 60 ? 60 : 0);
    mpz_nextprime(q.v, q.v);
    if (mpz_sizeinbase(q.v, 2) > 192) continue;
    const big good = expected_residue(q);
    put_sample(q, good);
    child_outcome r = verify(1u << 20);
    ASSERT_EQ(r.out, "") << q.str() << " exponent " << rs.exponent << " fermat " << rs.is_fermat;
    big bad;
    mpz_add_ui(bad.v, good.v, 1);
    mpz_mod(bad.v, bad.v, q.v);
    put_sample(q, bad);
    r = verify(1u << 20);
    ASSERT_EQ(r.out, EXPONENTIATION_ERROR) << q.str() << " exponent " << rs.exponent;
  }
  gmp_randclear(state);
}

// --- gf_index_of_factor ------------------------------------------------------

// What the index must be: the largest n from exponent-1 down to 6 with
// BASE^(2^n) mod q != 1, else 5 (exponent - 1 when that is 5 or less).
unsigned expected_index(const big& q, unsigned exponent) {
  if (exponent - 1 <= 5) return exponent - 1;
  for (unsigned n = exponent - 1; n > 5; --n)
    if (mpz_cmp_ui(power_of_power(BASE, n, q).v, 1) != 0) return n;
  return 5;
}

struct gf_factor {
  big q;
  unsigned m;  // q divides BASE^(2^m) + 1
  unsigned n;  // q = k*2^n + 1 as listed
};

// Factors of BASE^(2^m)+1: the published and searched ones of the fixtures,
// and small ones found here, each confirmed with GMP.
std::vector<gf_factor> known_factors() {
  std::vector<gf_factor> found;
  for (const auto& row : zorv::test::load_known_factors())
    if (row.fermat && row.base == BASE) found.push_back({big(row.q.c_str()), static_cast<unsigned>(row.m), row.n});
  // k*2^(m+1)+1 for small m and k
  for (unsigned m = 6; m <= 14; ++m) {
    for (unsigned long k = 1; k < 3000; ++k) {
      big q(k);
      mpz_mul_2exp(q.v, q.v, m + 1);
      mpz_add_ui(q.v, q.v, 1);
      big r = power_of_power(BASE, m, q);
      mpz_add_ui(r.v, r.v, 1);
      if (mpz_cmp(r.v, q.v) == 0) {
        found.push_back({q, m, m + 1});
        break;
      }
    }
  }
  return found;
}

TEST_F(ResultBuffer, IndexOfKnownFactors) {
  const std::vector<gf_factor> factors = known_factors();
  ASSERT_GE(factors.size(), 3u) << "fixtures at " << ZORV_FIXTURES_DIR;
  int index = 0;
  for (const gf_factor& f : factors) {
    big r = power_of_power(BASE, f.m, f.q);  // the oracle's confirmation
    mpz_add_ui(r.v, r.v, 1);
    ASSERT_EQ(mpz_cmp(r.v, f.q.v), 0) << f.q.str() << " does not divide " << BASE << "^(2^" << f.m << ")+1";

    index = (index + 3) % RES_FACTOR_RECORDS;
    zorv::test::store_result_number(rs.h_RES, res_factor_record(index), f.q);
    // e - 1 after one chain, e - 3 after three, and the listed exponent
    for (unsigned exponent : {f.m + 1, f.m + 3, f.n}) {
      rs.exponent = exponent;
      EXPECT_EQ(gf_index_of_factor(&rs, index), f.m) << f.q.str() << " exponent " << exponent;
    }
  }
}

TEST_F(ResultBuffer, IndexEdgeCases) {
  zorv::test::store_result_number(rs.h_RES, res_factor_record(9), big(P61));
  for (unsigned exponent = 2; exponent <= 6; ++exponent) {
    rs.exponent = exponent;
    EXPECT_EQ(gf_index_of_factor(&rs, 9), exponent - 1) << "no chain for exponent " << exponent;
  }
  // BASE = 1 mod (BASE - 1): every power is 1, down to the untested 5
  zorv::test::store_result_number(rs.h_RES, res_factor_record(0), big(static_cast<unsigned long>(BASE - 1)));
  rs.exponent = 40;
  EXPECT_EQ(gf_index_of_factor(&rs, 0), 5u);
}

TEST_F(ResultBuffer, IndexOfRandomNumbers) {
  const zorv::test::test_seed seed;
  std::mt19937_64 gen(seed.value());
  for (int iter = 0; iter < 200; ++iter) {
    big q;
    mpz_set_ui(q.v, gen() | 1);
    mpz_mul_2exp(q.v, q.v, gen() % 128);
    mpz_add_ui(q.v, q.v, 1);
    const int index = static_cast<int>(gen() % RES_FACTOR_RECORDS);
    zorv::test::store_result_number(rs.h_RES, res_factor_record(index), q);
    rs.exponent = 7 + static_cast<uint32_t>(gen() % 153);
    ASSERT_EQ(gf_index_of_factor(&rs, index), expected_index(q, rs.exponent)) << q.str();
  }
}

}  // namespace
