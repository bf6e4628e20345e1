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
#include <functional>
#include <iostream>
#include <random>
#include <string>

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

}  // namespace zorv::test
