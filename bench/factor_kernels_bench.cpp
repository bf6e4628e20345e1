// Speed of the factor-test kernels on the CPU device: candidates per second
// for one kernel of each width class, launched as the program launches them,
// and GMP's mpz_powm on the same candidates on one core.
//
//   bench_factor_kernels               all cores
//   ZORV_CPU_THREADS=1 bench_factor_kernels   one core
#include <gmp.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "common/k_bounds.h"
#include "common/run_state.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "factor_kernels/result_buffer.h"

namespace {

struct bench_case {
  const char* what;
  int is_fermat;
  uint32_t base;  // 2 for double Mersenne
  uint32_t exponent;
  // Upper end of the bit level: main sets bit_min to t - 1 and starts k at the lower bound for t -
  // 1, so the candidates lie just above 2^(t-1).
  int t;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds q = k*2^e + 1 for generalized Fermat numbers and q = 2*k*(2^e - 1) + 1 for double
// Mersenne numbers. q must be initialized by the caller; its old value is overwritten.
void candidate_mpz(mpz_t q, const bench_case& c, uint64_t k) {
  mpz_set_ui(q, static_cast<unsigned long>(k));
  if (c.is_fermat) {
    mpz_mul_2exp(q, q, c.exponent);
  } else {
    mpz_t m;
    mpz_init(m);
    mpz_ui_pow_ui(m, 2, c.exponent);
    mpz_sub_ui(m, m, 1);
    mpz_mul(q, q, m);
    mpz_mul_2exp(q, q, 1);
    mpz_clear(m);
  }
  mpz_add_ui(q, q, 1);
}

}  // namespace

int main() {
  static_assert(sizeof(unsigned long) == 8, "k fits an unsigned long");
  const bench_case cases[] = {
      {"GF base 3, exponent 100, bit level 141", 1, 3, 100, 141},
      {"MM31, bit level 80", 0, 2, 31, 80},
      {"MM61, bit level 100", 0, 2, 61, 100},
      {"MM127, bit level 170", 0, 2, 127, 170},
  };
  zorv_device_prop prop;
  zorv_get_device_properties(&prop, 0);
  const int workers = prop.multiProcessorCount;
  std::printf("CPU device: %d worker threads\n", workers);
  std::printf("%-40s %-28s %14s %14s %14s %8s\n", "case", "kernel", "kernel cand/s", "per worker", "GMP cand/s",
              "ratio");

  // Bits per block: 8192 bits are 256 words of the bit map, so the vector below holds 256 words
  // for each block.
  constexpr int BLOCK_BITS = 8192;
  const int blocks = 24 * workers;
  constexpr double SURVIVING = 0.2;

  run_state rs;
  init_run_state(&rs);
  std::vector<uint32_t> bits(static_cast<size_t>(blocks) * BLOCK_BITS / 32);
  // The fixed seed gives the same bit pattern in every run with the same worker count, which keeps
  // runs comparable.
  std::mt19937_64 rng(2024);
  std::bernoulli_distribution survives(SURVIVING);
  uint64_t survivors = 0;
  // Bit j stands for candidate j and sits in word j / 32 at position j % 32: j = 70 is bit 6 of
  // word 2. The GMP loop reads the map by the same rule.
  for (size_t j = 0; j < bits.size() * 32; ++j)
    if (survives(rng)) {
      bits[j / 32] |= 1u << (j % 32);
      ++survivors;
    }
  cudaMalloc(reinterpret_cast<void**>(&rs.d_candidate_bits), bits.size() * 4);
  cudaMemcpy(rs.d_candidate_bits, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice);
  cudaMalloc(reinterpret_cast<void**>(&rs.d_RES), RES_BYTES);
  rs.sieve_process_size = BLOCK_BITS;

  for (const bench_case& c : cases) {
    rs.is_fermat = c.is_fermat;
    rs.exponent = c.exponent;
    rs.stage_bit_max = c.t;
    rs.bit_min = c.t - 1;
    const factor_kernel* k = choose_factor_kernel(c.is_fermat, c.exponent, c.t);
    // For the Fermat case k_min is 2^(140-100) = 2^40, which is even; adding 1 makes k odd, as
    // class_has_candidates demands.
    const uint64_t first_k = calculate_k_min(c.is_fermat, c.exponent, c.t - 1) + 1;

    // the kernel: whole launches for at least two seconds
    cudaMemset(rs.d_RES, 0, RES_BYTES);
    // The last argument allows four bytes for 22% of a block's bits: 8192 * 4 * 22 / 100 = 7208
    // bytes, or 1802 entries. A block averages about 1638 set bits at SURVIVING = 0.2, so raising
    // that share means raising the 22 too.
    launch_factor_test(&rs, k, first_k, blocks, BLOCK_BITS * 4 * 22 / 100);  // warm-up
    uint64_t tested = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    do {
      launch_factor_test(&rs, k, first_k, blocks, BLOCK_BITS * 4 * 22 / 100);
      // Wait before reading the clock, so that elapsed covers the work of the launch just counted.
      cudaThreadSynchronize();
      tested += survivors;
      elapsed = seconds_since(start);
    } while (elapsed < 2.0);
    const double kernel_rate = static_cast<double>(tested) / elapsed;

    // GMP on the same candidates (those of the first blocks), one core
    mpz_t q, e, b, r;
    mpz_inits(q, e, b, r, nullptr);
    mpz_set_ui(b, c.base);
    mpz_set_ui(e, 0);
    // A single set bit makes the power pure squarings: exponent 100 gives e = 2^99. The result r
    // is not examined, as only the time matters here.
    mpz_setbit(e, c.is_fermat ? c.exponent - 1 : c.exponent);
    uint64_t gmp_tested = 0;
    const auto gmp_start = std::chrono::steady_clock::now();
    double gmp_elapsed = 0;
    size_t j = 0;
    do {
      // n counts tests while j walks over all bits, so clear bits cost a look but no test. j
      // carries on from batch to batch and wraps at the end of the map.
      for (int n = 0; n < 1000; ++j) {
        if (j == bits.size() * 32) j = 0;
        if (!((bits[j / 32] >> (j % 32)) & 1u)) continue;
        // Neighbouring bits are one class step apart in k: j = 3 means first_k + 13860.
        candidate_mpz(q, c, first_k + 4620ull * j);
        mpz_powm(r, b, e, q);
        ++n;
      }
      gmp_tested += 1000;
      gmp_elapsed = seconds_since(gmp_start);
    } while (gmp_elapsed < 2.0);
    mpz_clears(q, e, b, r, nullptr);
    const double gmp_rate = static_cast<double>(gmp_tested) / gmp_elapsed;

    // The ratio sets one worker against one GMP core: 80 M/s on 8 workers against 2 M/s prints
    // 5.00.
    std::printf("%-40s %-28s %14.0f %14.0f %14.0f %8.2f\n", c.what, k->name, kernel_rate, kernel_rate / workers,
                gmp_rate, kernel_rate / workers / gmp_rate);
  }
  return cudaGetLastError() == cudaSuccess ? 0 : 1;
}
