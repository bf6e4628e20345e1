// A run_state for driving the sieve through its host operations, and copies of
// its device buffers. The sieve keeps process-wide values (tables built, rows,
// inverse key); every sieve_run starts from and leaves behind a process that
// has built no tables, so tests may run in any order in one process.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run_state.h"
#include "tests/sieve/sieve_reference.h"

struct sieve_run {
  run_state rs;
  // A fixed count (automatic = 0) or the automatic one (automatic = 1).
  sieve_run(const candidate_form& form, int32_t stage_bit_max, int32_t sieve_size, int32_t sieve_primes,
            int32_t automatic = 0);
  ~sieve_run();
  sieve_run(const sieve_run&) = delete;
  sieve_run& operator=(const sieve_run&) = delete;

  // Sets kind and exponent for another form (no rebuild).
  void set_form(const candidate_form& form);

  std::vector<uint32_t> candidate_words(uint32_t words) const;
  std::vector<unsigned char> pinfo(uint32_t bytes) const;
  std::vector<int32_t> rowinfo(uint32_t ints) const;
};

// Frees the sieve's device buffers of rs and zeroes the process-wide values.
void reset_sieve(run_state* rs);
