// Cost of the host's sample check (verify_gpu_residue) and of its core, the
// reduction of a twelve-limb square by a six-limb candidate, with GMP's
// modular power for comparison.
#include <gmp.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/run_state.h"
#include "device/runtime.h"
#include "factor_kernels/result_buffer.h"
#include "report/mp_number.h"
#include "report/residue_check.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes v as six words, most significant first, so the value 1 ends up in words[first + 5].
// mpz_export skips leading zero words, hence the zeroed w; v must stay below 2^192, because the
// export does not check the room in w.
void store(uint32_t* words, int first, const mpz_t v) {
  uint32_t w[6] = {};
  mpz_export(w, nullptr, -1, 4, 0, 0, v);
  for (int i = 0; i < 6; ++i) words[first + i] = w[5 - i];
}

}  // namespace

int main() {
  // a 190-bit prime candidate and exponent 159, the largest check (155 squarings)
  mpz_t q, e, r, c;
  mpz_inits(q, e, r, c, nullptr);
  // Bit 189 is set from the start, which makes q 190 bits long and fills all six limbs.
  mpz_ui_pow_ui(q, 2, 189);
  mpz_add_ui(q, q, 123456789);
  mpz_nextprime(q, q);
  const unsigned exponent = 159;
  mpz_ui_pow_ui(e, 2, exponent - 1);
  mpz_set_ui(c, BASE);
  // GMP supplies the true residue BASE^(2^158) mod q, stored below beside its candidate.
  mpz_powm(r, c, e, q);

  run_state rs;
  init_run_state(&rs);
  cudaHostAlloc(reinterpret_cast<void**>(&rs.h_RES), RES_BYTES, cudaHostAllocDefault);
  cudaMalloc(reinterpret_cast<void**>(&rs.d_RES), RES_BYTES);
  uint32_t words[RES_WORDS] = {};
  store(words, RES_VERIFY_CANDIDATE, q);
  store(words, RES_VERIFY_RESIDUE, r);
  cudaMemcpy(rs.d_RES, words, RES_BYTES, cudaMemcpyHostToDevice);
  rs.is_fermat = 1;
  rs.exponent = exponent;
  rs.verbosity = 1;

  const int checks = 20000;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < checks; ++i) verify_gpu_residue(&rs, 1000000);
  const double check_s = seconds_since(t0);

  // Element 0 holds the limb count and the limbs follow from index 1, least significant first, the
  // reverse of the order store() writes.
  mp_number m, x;
  m[0] = 6;
  mpz_export(m + 1, nullptr, -1, 4, 0, 0, q);
  x[0] = 6;
  for (int i = 1; i <= 6; ++i) x[i] = 0x9E3779B9u * i;
  // Reduce the arbitrary start value first: with x < m < 2^190 every square stays below 2^380 and
  // fits twelve limbs.
  mp_remainder(x, m, x);
  const int steps = 2000000;
  t0 = std::chrono::steady_clock::now();
  // Each step works on the result of the one before, and x[1] is printed at the end, so the loop's
  // work is really used.
  for (int i = 0; i < steps; ++i) {
    mp_square(x, x);
    mp_remainder(x, m, x);
  }
  const double step_s = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < checks; ++i) mpz_powm(r, c, e, q);
  const double gmp_s = seconds_since(t0);

  std::printf("verify_gpu_residue, exponent %u, 190-bit q: %.2f us per check (%d checks)\n", exponent,
              check_s / checks * 1e6, checks);
  std::printf("square + mp_remainder (12 by 6 limbs):      %.1f ns per step (%d steps, x[1] = %u)\n",
              step_s / steps * 1e9, steps, x[1]);
  std::printf("GMP mpz_powm of the same power:             %.2f us\n", gmp_s / checks * 1e6);
  mpz_clears(q, e, r, c, nullptr);
  return 0;
}
