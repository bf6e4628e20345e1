// Sieve throughput on the device: candidate bits per second of SegSieve (and
// of a chunk with its AdvanceBitToClear) for the default prime count and for
// three automatic counts, with 2^27-bit chunks (GPUSieveSize 128), and the
// time of a class's set-up (the first bit to clear of every sieve prime).
//   bench_sieve [chunks per count, default 4]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/run_state.h"
#include "device/runtime.h"
#include "sieve/sieve.h"
#include "sieve/sieve_tables.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct bench_case {
  const char* what;
  int32_t automatic;
  int32_t primes;  // GPUSievePrimes when not automatic
  uint32_t exponent;
  int32_t stage_bit_max;
};

}  // namespace

int main(int argc, char** argv) {
  const int chunks = argc > 1 ? std::atoi(argv[1]) : 4;
  zorv_device_prop prop;
  zorv_get_device_properties(&prop, 0);
  std::printf("%s; chunks of 2^27 bits, %d timed chunks per count\n", prop.name, chunks);

  static run_state rs;
  init_run_state(&rs);
  rs.is_fermat = 0;
  rs.sieve_size = 128 << 20;
  const bench_case cases[] = {
      {"default GPUSievePrimes", 0, 82486, 61, 100},
      {"automatic, bit level <= 89", 1, 0, 61, 85},
      {"automatic, MM89 at bit level 110", 1, 0, 89, 110},
      {"automatic, bit level >= 153", 1, 0, 127, 160},
  };
  for (const bench_case& c : cases) {
    rs.sieve_primes_auto = c.automatic;
    if (!c.automatic) rs.sieve_primes = c.primes;
    rs.exponent = c.exponent;
    rs.stage_bit_max = c.stage_bit_max;
    rs.bit_min = c.stage_bit_max - 1;

    auto t0 = std::chrono::steady_clock::now();
    sieve_build_tables(&rs);
    const double build = seconds_since(t0);
    sieve_prepare_exponent(&rs);
    sieve_prepare_class(&rs, (uint64_t{1} << 60) + 12345);
    sieve_run_chunk(&rs, rs.sieve_size);  // warm-up
    sieve_advance(&rs);

    // the mean, and the best class, which a busy machine disturbs least
    constexpr int CLASSES = 16;
    double class_time = 0, best_class = 1e9;
    for (int i = 1; i <= CLASSES; ++i) {
      t0 = std::chrono::steady_clock::now();
      sieve_prepare_class(&rs, (uint64_t{1} << 60) + 12345 + 4620u * i);
      const double t = seconds_since(t0);
      class_time += t / CLASSES;
      if (t < best_class) best_class = t;
    }
    sieve_prepare_class(&rs, (uint64_t{1} << 60) + 12345);

    double sieve_time = 0, advance_time = 0;
    for (int i = 0; i < chunks; ++i) {
      t0 = std::chrono::steady_clock::now();
      sieve_run_chunk(&rs, rs.sieve_size);
      sieve_time += seconds_since(t0);
      t0 = std::chrono::steady_clock::now();
      sieve_advance(&rs);
      advance_time += seconds_since(t0);
    }
    const double bits = static_cast<double>(chunks) * rs.sieve_size;
    std::printf("%-34s %7d primes (%4u rows): tables %6.3f s (pinfo %7u B, rowinfo %7u B)\n", c.what, rs.sieve_primes,
                sieve_rows, build, pinfo_upload_bytes(sieve_rows), rowinfo_bytes(rs.sieve_primes));
    std::printf("  SegSieve %7.1f Mbit/s (%.3f s a chunk); with AdvanceBitToClear %7.1f Mbit/s\n",
                bits / sieve_time / 1e6, sieve_time / chunks, bits / (sieve_time + advance_time) / 1e6);
    std::printf("  class set-up %.2f ms (%.1f ns a sieve prime; best class %.1f ns)\n", class_time * 1e3,
                class_time * 1e9 / rs.sieve_primes, best_class * 1e9 / rs.sieve_primes);
  }
  if (cudaGetLastError() != cudaSuccess) std::printf("a launch failed\n");
  cudaFree(rs.d_candidate_bits);
  cudaFree(rs.d_pinfo);
  cudaFree(rs.d_rowinfo);
  return 0;
}
