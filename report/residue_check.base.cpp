#include "report/residue_check.h"

#include <cstdio>
#include <cstdlib>

#include "device/runtime.h"
#include "factor_kernels/result_buffer.h"
#include "report/decimal_text.h"

namespace {

constexpr uint32_t eighth_power(uint32_t c) { return c * c * c * c * c * c * c * c; }
static_assert(static_cast<uint64_t>(BASE) * BASE * BASE * BASE * BASE * BASE * BASE * BASE < (1ull << 32),
              "the squaring chains start from BASE^8 in one limb");

// The six-word number at h_RES[first .. first+5] as a six-limb number.
void load_result_number(const uint32_t* h_RES, int first, mp_number out) {
  uint32_t w[RES_RECORD_WORDS];
  res_load_number(h_RES, first, w);
  out[0] = RES_RECORD_WORDS;
  for (int i = 0; i < RES_RECORD_WORDS; ++i) out[i + 1] = w[i];
}

// The same number in decimal.
void decimal_of_result_number(const uint32_t* h_RES, int first, char* out) {
  uint32_t w[RES_RECORD_WORDS];
  res_load_number(h_RES, first, w);
  int192_to_decimal(w, out);
}

// x = c^(2^e) mod q from c^8: e - 3 squarings, each reduced (none for e <= 3).
void power_chain(uint32_t c8, int64_t e, mp_number q, mp_number x) {
  x[0] = 1;
  x[1] = c8;
  for (int64_t i = 3; i < e; ++i) {
    mp_square(x, x);
    mp_remainder(x, q, x);
  }
}

int is_one(mp_number x) {
  mp_normalize(x);
  return x[0] == 1 && x[1] == 1;
}

}  // namespace

void verify_gpu_residue(run_state* rs, uint64_t /*k_remaining*/) {
  cudaMemcpy(rs->h_RES + RES_VERIFY_FIRST, rs->d_RES + RES_VERIFY_FIRST, RES_VERIFY_BYTES, cudaMemcpyDeviceToHost);

  mp_number q, residue;
  load_result_number(rs->h_RES, RES_VERIFY_CANDIDATE, q);
  load_result_number(rs->h_RES, RES_VERIFY_RESIDUE, residue);

  // A block 0 without a survivor leaves a record of zeros: there is nothing to
  // check then, however many candidates the chunk had (a block of a few dozen
  // can lose all of them to the sieve). A residue of 0 with a candidate is no
  // such record: no candidate that passed the sieve has it, so it is checked
  // like any other sample, also in a narrow chunk.
  mp_normalize(residue);
  mp_normalize(q);
  if (residue[0] == 0 && q[0] == 0) return;

  const uint32_t c = rs->is_fermat ? BASE : 2;
  if (rs->verbosity >= 3) {
    char q_text[INT192_DECIMAL_CHARS], r_text[INT192_DECIMAL_CHARS];
    decimal_of_result_number(rs->h_RES, RES_VERIFY_CANDIDATE, q_text);
    decimal_of_result_number(rs->h_RES, RES_VERIFY_RESIDUE, r_text);
    std::printf("Verifying (%d^(2^%d)) %% %s = %s\n", static_cast<int>(c), static_cast<int>(rs->exponent), q_text,
                r_text);
  }

  // The class filter removes every k whose candidate has a factor 2..11.
  mp_normalize(q);
  if (q[0] == 0 || mp_mod_small(q, 2) == 0 || mp_mod_small(q, 3) == 0 || mp_mod_small(q, 5) == 0 ||
      mp_mod_small(q, 7) == 0 || mp_mod_small(q, 11) == 0) {
    std::printf("ERROR: Class problems.  Factor divisible by 2, 3, 5, 7, or 11\n");
    std::exit(1);
  }
  // The GPU sieve always clears the multiples of the primes 13..251; every d
  // is tried, so the first hit is the smallest prime factor in that range.
  for (uint32_t d = 13; d <= 251; ++d) {
    if (mp_mod_small(q, d) == 0) {
      std::printf("ERROR: GPU sieve problems.  Factor divisible by %i\n", static_cast<int>(d));
      std::exit(1);
    }
  }
  // Larger sieve primes may occasionally let a multiple through.
  if (rs->verbosity >= 3) {
    for (uint32_t d = 257; d <= 1999; ++d) {
      if (mp_mod_small(q, d) == 0)
        std::printf("WARNING: Factor divisible by %i.  Only occasionally should GPU sieve let small factors slip through\n",
                    static_cast<int>(d));
    }
  }

  const int64_t e = rs->is_fermat ? static_cast<int64_t>(rs->exponent) - 1 : static_cast<int64_t>(rs->exponent);
  mp_number x;
  power_chain(eighth_power(c), e, q, x);
  if (!mp_equal(x, residue)) std::printf("ERROR: Exponentiation failure\n");
}

unsigned gf_index_of_factor(run_state* rs, int index) {
  mp_number q;
  load_result_number(rs->h_RES, res_factor_record(index), q);

  unsigned n = rs->exponent - 1;
  if (n <= 5) return n;
  // BASE^(2^j) is 1 mod q for every j above the m with q | BASE^(2^m) + 1, so
  // walk down from the top until the power is no longer 1. Each n gets its
  // chain afresh; the usual case m = exponent - 1 needs one chain.
  for (;;) {
    mp_number x;
    power_chain(eighth_power(BASE), n, q, x);
    if (!is_one(x)) return n;
    --n;
    if (n <= 5) return n;
  }
}
