/*
 * Zeroes the whole run record and then stores the start values, so a field not named below begins
 * as 0 or an empty string.
 */
#include "common/run_state.h"

#include <cstring>

run_state* current_run_state = nullptr;

void init_run_state(run_state* rs) {
  std::memset(static_cast<void*>(rs), 0, sizeof *rs);
  rs->h_RES = nullptr;
  rs->d_RES = nullptr;
  rs->verbosity = 1;
  rs->nocheck = 0;
  rs->is_fermat = 0;
  rs->signal_count.store(0);
  rs->bit_min = -1;
  rs->bit_max = -1;
  rs->stage_bit_max = -1;
  // 134217728 bits, which is 16 MiB per chunk.
  rs->sieve_size = 128 << 20;
  rs->sieve_primes = 82486;
  rs->sieve_process_size = 2048;
  rs->sieve_primes_auto = 1;
  std::strcpy(rs->results_file, "results.txt");
  rs->d_candidate_bits = nullptr;
  rs->d_pinfo = nullptr;
  rs->d_rowinfo = nullptr;
}
