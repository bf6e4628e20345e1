// Helpers of the report tests: console capture, running code that may end
// the process in a child, the replayable random seed, and conversions
// between mp_number / result-buffer words and GMP integers.
#pragma once

#include <gmp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zorv::test {

// Everything fn prints on standard output.
inline std::string capture_stdout(const std::function<void()>& fn) {
  std::fflush(stdout);
  std::FILE* tmp = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(tmp), 1);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text;
  std::rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
  std::fclose(tmp);
  return text;
}

struct child_outcome {
  int exit_code = -1;  // exit status; 0 when fn returned; 128 + signal when killed
  std::string out;     // standard output
};

// Runs fn in a forked child (for code that may end the process with exit()).
inline child_outcome run_in_child(const std::function<void()>& fn) {
  std::fflush(stdout);
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 1);
    fn();
    std::fflush(stdout);
    _exit(0);
  }
  close(fds[1]);
  child_outcome r;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The seed of a test's random numbers: ZORV_TEST_SEED when set (to replay a
// failure), else a fresh one. Printed so that a failure can be replayed.
inline uint64_t test_seed(const char* test_name) {
  uint64_t seed;
  if (const char* s = std::getenv("ZORV_TEST_SEED"))
    seed = std::strtoull(s, nullptr, 0);
  else
    seed = (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  std::cout << test_name << ": random seed " << seed << " (replay with ZORV_TEST_SEED=" << seed << ")\n";
  return seed;
}

// A GMP integer with automatic clean-up.
struct big {
  mpz_t v;
  big() { mpz_init(v); }
  explicit big(const char* decimal) { mpz_init_set_str(v, decimal, 10); }
  explicit big(unsigned long x) { mpz_init_set_ui(v, x); }
  big(const big& o) { mpz_init_set(v, o.v); }
  big& operator=(const big& o) {
    mpz_set(v, o.v);
    return *this;
  }
  ~big() { mpz_clear(v); }
  std::string str() const {
    char* s = mpz_get_str(nullptr, 10, v);
    std::string r(s);
    void (*free_fn)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &free_fn);
    free_fn(s, r.size() + 1);
    return r;
  }
};

// The value of count-and-limbs words (an mp_number).
inline big big_of_limbs(const uint32_t* x) {
  big r;
  mpz_import(r.v, x[0], -1, sizeof(uint32_t), 0, 0, x + 1);
  return r;
}

// Words least significant first, exactly `count` of them (the value must fit).
inline void words_of_big(const big& b, uint32_t* words, size_t count) {
  if (mpz_sgn(b.v) < 0 || mpz_sizeinbase(b.v, 2) > 32 * count) std::abort();
  for (size_t i = 0; i < count; ++i) words[i] = 0;
  size_t written = 0;
  mpz_export(words, &written, -1, sizeof(uint32_t), 0, 0, b.v);
}

// Stores v at words[first .. first+5] the way the result buffer holds its
// numbers: most significant word first.
inline void store_result_number(uint32_t* words, int first, const big& v) {
  uint32_t w[6];
  words_of_big(v, w, 6);
  for (int i = 0; i < 6; ++i) words[first + i] = w[5 - i];
}

// A row of the fixtures' known-factors.csv (kind gf: q = k*2^n+1 divides
// base^(2^m)+1; kind mm: q divides MM_n).
struct known_factor {
  std::string kind;
  unsigned base, m, n;
  std::string q;
  int bits;
};

inline std::vector<known_factor> known_factors_of(const std::string& kind, unsigned base) {
  std::vector<known_factor> rows;
  std::ifstream csv(std::string(ZORV_FIXTURES_DIR) + "/known-factors.csv");
  std::string line;
  while (std::getline(csv, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() < 7 || f[0] != kind || f[1] != std::to_string(base)) continue;
    rows.push_back({f[0], base, static_cast<unsigned>(std::stoul(f[2])), static_cast<unsigned>(std::stoul(f[4])),
                    f[5], std::stoi(f[6])});
  }
  return rows;
}

}  // namespace zorv::test
