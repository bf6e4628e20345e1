// The program's per-class loop on the CPU device beside a plain GMP program
// over the same candidates, in the same run: the same classes of the same bit
// level, the same k range a class, the same sieve primes (13 up to the
// automatic count of the level), and every candidate that no sieve prime
// divides tested with mpz_powm. Both use all workers of the CPU device
// (ZORV_CPU_THREADS).
//
// For each case two sizes: one full-size class of several default chunks
// (2^27 candidates each), and narrow ranges of 10^5 candidates a class over
// several classes, where the per-class set-up counts most. The figures are
// raw candidates per CPU-second (user plus system time of the process) and
// the cores kept busy (CPU time over wall time).
//   bench_program<base> [chunks of the full-size class, default 2; 0: none]
//                       [narrow classes, default 48; 0: none]
#include <gmp.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/default_run_state.h"
#include "common/constants.h"
#include "common/k_bounds.h"
#include "common/run_state.h"
#include "device/cpu/block_scheduler.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "engine/process_class.h"

namespace {

struct bench_case {
  const char* what;
  int is_fermat;
  uint32_t exponent;
  int bits;
};

#if BASE == 3
const bench_case CASES[] = {{"GF base 3, e 100, 141 bits", 1, 100, 141},
                            {"MM31, 80 bits", 0, 31, 80},
                            {"MM61, 100 bits", 0, 61, 100},
                            {"MM127, 170 bits", 0, 127, 170}};
#elif BASE == 10
const bench_case CASES[] = {{"GF base 10, e 60, 100 bits", 1, 60, 100}};
#else
const bench_case CASES[] = {};
#endif

struct clock_pair {
  double wall, cpu;
};

clock_pair now() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  const double cpu = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                     1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return {wall, cpu};
}

clock_pair since(clock_pair t0) {
  const clock_pair t = now();
  return {t.wall - t0.wall, t.cpu - t0.cpu};
}

// The classes of the level that hold candidates, the first `count` of them.
std::vector<int> first_classes(const bench_case& c, uint64_t k_min, int count) {
  std::vector<int> v;
  for (int cls = 0; cls < NUM_CLASSES && static_cast<int>(v.size()) < count; ++cls)
    if (class_has_candidates(c.is_fermat, c.exponent, k_min, cls)) v.push_back(cls);
  return v;
}

// --- the GMP program -------------------------------------------------------------

std::vector<uint32_t> primes_by_index(int32_t count) {
  std::vector<uint32_t> p;
  uint32_t limit = 1024;
  for (;;) {
    std::vector<char> composite(limit + 1, 0);
    p.clear();
    for (uint32_t i = 2; i <= limit && static_cast<int32_t>(p.size()) < count; ++i) {
      if (composite[i]) continue;
      p.push_back(i);
      for (uint64_t j = uint64_t{i} * i; j <= limit; j += i) composite[j] = 1;
    }
    if (static_cast<int32_t>(p.size()) == count) return p;
    limit *= 2;
  }
}

uint32_t inverse_mod(uint32_t s, uint32_t p) {
  int64_t r0 = s, r1 = p, c0 = 1, c1 = 0;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    const int64_t r2 = r0 - q * r1, c2 = c0 - q * c1;
    r0 = r1, r1 = r2, c0 = c1, c1 = c2;
  }
  return static_cast<uint32_t>(c0 < 0 ? c0 + p : c0);
}

void set_u64(mpz_t z, uint64_t v) { mpz_import(z, 1, -1, sizeof v, 0, 0, &v); }

struct sieve_prime {
  uint32_t p;
  uint32_t multiplier;  // 2^e mod p, or 2*M_p mod p: the candidate is k*multiplier + 1
  uint32_t inverse;     // of the step from k to k + 4620
};

struct gmp_program {
  const bench_case& c;
  std::vector<sieve_prime> primes;
  mpz_t power;  // 2^(e-1) for generalized Fermat numbers, M_p for double Mersenne numbers
  mpz_t multiplier;  // 2^e, or 2*M_p

  gmp_program(const bench_case& bc, int32_t sieve_primes) : c(bc) {
    mpz_init(power);
    mpz_init(multiplier);
    if (c.is_fermat) {
      mpz_ui_pow_ui(power, 2, c.exponent - 1);
      mpz_ui_pow_ui(multiplier, 2, c.exponent);
    } else {
      mpz_ui_pow_ui(power, 2, c.exponent);
      mpz_sub_ui(power, power, 1);
      mpz_mul_2exp(multiplier, power, 1);
    }
    const std::vector<uint32_t> p = primes_by_index(sieve_primes);
    for (int32_t i = 5; i < sieve_primes; ++i) {
      const uint32_t m = static_cast<uint32_t>(mpz_fdiv_ui(multiplier, p[i]));
      const uint32_t step = static_cast<uint32_t>(uint64_t{m} * NUM_CLASSES % p[i]);
      primes.push_back({p[i], m, inverse_mod(step, p[i])});
    }
  }
  ~gmp_program() {
    mpz_clear(power);
    mpz_clear(multiplier);
  }

  // Candidates k_first + 4620*j, j < n: sieves them and tests the survivors.
  // Returns the survivors; adds the factors found to *factors.
  uint64_t run_piece(uint64_t k_first, uint32_t n, std::vector<unsigned char>& bits, mpz_t q, mpz_t r,
                     mpz_t base, uint64_t* factors) const {
    bits.assign(n, 1);
    for (const sieve_prime& s : primes) {
      const uint32_t a = static_cast<uint32_t>(k_first % s.p);
      const uint32_t q0 = static_cast<uint32_t>((uint64_t{a} * s.multiplier + 1) % s.p);
      const uint32_t first = q0 == 0 ? 0 : static_cast<uint32_t>(uint64_t{s.p - q0} * s.inverse % s.p);
      for (uint64_t j = first; j < n; j += s.p) bits[j] = 0;
    }
    uint64_t survivors = 0;
    for (uint32_t j = 0; j < n; ++j) {
      if (!bits[j]) continue;
      ++survivors;
      set_u64(q, k_first + uint64_t{NUM_CLASSES} * j);
      mpz_mul(q, q, multiplier);
      mpz_add_ui(q, q, 1);
      mpz_powm(r, base, power, q);
      if (c.is_fermat) {
        mpz_add_ui(r, r, 1);
        if (mpz_cmp(r, q) == 0) ++*factors;
      } else if (mpz_cmp_ui(r, 1) == 0) {
        ++*factors;
      }
    }
    return survivors;
  }

  // The classes in pieces of at most 2^20 candidates, taken by the threads
  // from a shared counter.
  uint64_t run(uint64_t k_min, const std::vector<int>& classes, uint64_t per_class, int threads,
               uint64_t* factors) const {
    constexpr uint64_t PIECE = 1 << 20;
    const uint64_t pieces_per_class = (per_class + PIECE - 1) / PIECE;
    const uint64_t total = pieces_per_class * classes.size();
    std::atomic<uint64_t> next{0}, survivors{0}, found{0};
    auto work = [&] {
      std::vector<unsigned char> bits;
      mpz_t q, r, base;
      mpz_inits(q, r, base, nullptr);
      mpz_set_ui(base, c.is_fermat ? BASE : 2);
      uint64_t s = 0, f = 0;
      for (;;) {
        const uint64_t i = next.fetch_add(1);
        if (i >= total) break;
        const uint64_t cls = static_cast<uint64_t>(classes[i / pieces_per_class]);
        const uint64_t j0 = i % pieces_per_class * PIECE;
        const uint32_t n = static_cast<uint32_t>(std::min(PIECE, per_class - j0));
        s += run_piece(k_min + cls + NUM_CLASSES * j0, n, bits, q, r, base, &f);
      }
      mpz_clears(q, r, base, nullptr);
      survivors += s;
      found += f;
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    *factors = found;
    return survivors;
  }
};

// --- the program's per-class loop -----------------------------------------------

run_state* program_state() {
  static run_state rs;
  static bool ready = false;
  if (!ready) {
    init_default_run_state(&rs);
    ready = true;
  }
  return &rs;
}

void report(const char* who, uint64_t raw, clock_pair t) {
  std::printf("    %-9s %8.3f s wall %9.3f s CPU  %7.3f M raw candidates/CPU-s  %5.2f cores busy\n", who, t.wall,
              t.cpu, raw / t.cpu / 1e6, t.cpu / t.wall);
}

void run_size(const bench_case& c, const char* size, int class_count, uint64_t per_class, int threads) {
  run_state* rs = program_state();
  rs->is_fermat = c.is_fermat;
  rs->exponent = c.exponent;
  rs->bit_min = c.bits - 1;
  rs->stage_bit_max = c.bits;
  const uint64_t k_min = calculate_k_min(c.is_fermat, c.exponent, c.bits - 1);
  const std::vector<int> classes = first_classes(c, k_min, class_count);
  const uint64_t k_max = k_min + NUM_CLASSES * per_class - 1;
  const uint64_t raw = per_class * classes.size();

  // warm-up: tables, step inverses, fiber stacks
  process_class(k_min + static_cast<uint64_t>(classes[0]), k_min + NUM_CLASSES * 1000 - 1, rs);

  int program_factors = 0;
  const clock_pair p0 = now();
  for (int cls : classes) program_factors += process_class(k_min + static_cast<uint64_t>(cls), k_max, rs);
  const clock_pair program = since(p0);

  const gmp_program g(c, rs->sieve_primes);
  uint64_t gmp_factors = 0;
  const clock_pair g0 = now();
  const uint64_t survivors = g.run(k_min, classes, per_class, threads, &gmp_factors);
  const clock_pair gmp = since(g0);

  std::printf("  %s: %zu classes of %llu candidates, %llu raw, %llu tested by the GMP program, factors %d / %llu\n",
              size, classes.size(), static_cast<unsigned long long>(per_class), static_cast<unsigned long long>(raw),
              static_cast<unsigned long long>(survivors), program_factors,
              static_cast<unsigned long long>(gmp_factors));
  report("zorv-tiq", raw, program);
  report("GMP", raw, gmp);
  std::printf("    per CPU-second zorv-tiq / GMP = %.2f\n", (raw / program.cpu) / (raw / gmp.cpu));
}

}  // namespace

int main(int argc, char** argv) {
  const int chunks = argc > 1 ? std::atoi(argv[1]) : 2;
  const int narrow_classes = argc > 2 ? std::atoi(argv[2]) : 48;
  const int threads = zorv::device::worker_count();
  zorv_device_prop prop;
  zorv_get_device_properties(&prop, 0);
  std::printf("%s; the GMP program on %d threads\n", prop.name, threads);
  for (const bench_case& c : CASES) {
    run_state* rs = program_state();
    rs->is_fermat = c.is_fermat;
    rs->exponent = c.exponent;
    const factor_kernel* kernel = choose_factor_kernel(c.is_fermat, c.exponent, c.bits);
    std::printf("\n%s (%s):\n", c.what, kernel->name);
    if (chunks > 0) run_size(c, "full-size class", 1, static_cast<uint64_t>(chunks) << 27, threads);
    if (narrow_classes > 0) run_size(c, "narrow ranges", narrow_classes, 100000, threads);
    std::printf("    (%d sieve primes)\n", rs->sieve_primes);
  }
  return 0;
}
