// One whole class at the default settings (GPUSieveSize 128, GPUSieveProcessSize 8,
// the automatic sieve-prime count) on the CPU device, for a generalized Fermat
// and a double Mersenne level: the time of the class, the raw candidates per
// second, and the shares of sieve, factor test and host work.
//   bench_class [chunks per class, default 2]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/default_run_state.h"
#include "common/k_bounds.h"
#include "common/run_state.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "engine/process_class.h"
#include "sieve/sieve.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct level {
  const char* what;
  int is_fermat;
  uint32_t exponent;
  int bits;
};

}  // namespace

int main(int argc, char** argv) {
  const int chunks = argc > 1 ? std::atoi(argv[1]) : 2;
  zorv_device_prop prop;
  zorv_get_device_properties(&prop, 0);
  std::printf("%s; one class of %d chunks of 2^27 candidates at the default settings\n", prop.name, chunks);

  static run_state rs;
  init_default_run_state(&rs);

  const level levels[] = {{"GF base 3, k*2^100+1, 141 bits", 1, 100, 141},
                          {"MM31, 80 bits", 0, 31, 80},
                          {"MM127, 170 bits", 0, 127, 170}};
  for (const level& l : levels) {
    rs.is_fermat = l.is_fermat;
    rs.exponent = l.exponent;
    rs.bit_min = l.bits - 1;
    rs.stage_bit_max = l.bits;
    const uint64_t k_min = calculate_k_min(l.is_fermat, l.exponent, l.bits - 1);
    int cls = 0;
    while (!class_has_candidates(l.is_fermat, l.exponent, k_min, cls)) ++cls;
    const uint64_t k_first = k_min + static_cast<uint64_t>(cls);
    const uint64_t candidates = static_cast<uint64_t>(chunks) * static_cast<uint64_t>(rs.sieve_size);
    const uint64_t k_max = k_first + NUM_CLASSES * (candidates - 1);
    const factor_kernel* kernel = choose_factor_kernel(l.is_fermat, l.exponent, l.bits);

    process_class(k_first, k_max, &rs);  // warm-up: tables, inverses, fiber stacks
    auto t0 = std::chrono::steady_clock::now();
    process_class(k_first, k_max, &rs);
    const double total = seconds_since(t0);

    // the same chunks, sieve only
    t0 = std::chrono::steady_clock::now();
    sieve_prepare_class(&rs, k_first);
    for (int c = 0; c < chunks; ++c) {
      sieve_run_chunk(&rs, static_cast<uint64_t>(rs.sieve_size));
      if (c + 1 < chunks) sieve_advance(&rs);
    }
    const double sieve = seconds_since(t0);

    // the factor test over one sieved chunk, as many times as the class has chunks
    sieve_prepare_class(&rs, k_first);
    sieve_run_chunk(&rs, static_cast<uint64_t>(rs.sieve_size));
    const size_t list_bytes = survivor_list_bytes(rs.sieve_process_size, survivor_percent(rs.sieve_primes));
    t0 = std::chrono::steady_clock::now();
    for (int c = 0; c < chunks; ++c) {
      launch_factor_test(&rs, kernel, k_first, rs.sieve_size / rs.sieve_process_size, list_bytes);
      cudaThreadSynchronize();
    }
    const double factor = seconds_since(t0);
    const double host = total > sieve + factor ? total - sieve - factor : 0.0;

    std::printf("\n%s (%s, %d sieve primes):\n", l.what, kernel->name, rs.sieve_primes);
    std::printf("  class of %llu raw candidates: %.3f s, %.1f M raw candidates/s\n",
                static_cast<unsigned long long>(candidates), total, candidates / total / 1e6);
    std::printf("  sieve %.3f s (%.1f%%), factor test %.3f s (%.1f%%), host and the rest %.3f s (%.1f%%)\n", sieve,
                100 * sieve / total, factor, 100 * factor / total, host, 100 * host / total);
  }
  return 0;
}
