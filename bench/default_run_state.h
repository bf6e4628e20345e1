// A run record at the program's default sieve settings, quiet, with both
// result buffers: what the class benchmarks hand to process_class.
#pragma once

#include <cstring>

#include "common/run_state.h"
#include "device/runtime.h"

inline void init_default_run_state(run_state* rs) {
  init_run_state(rs);
  rs->sieve_size = 128 << 20;
  rs->sieve_process_size = 8 << 10;
  rs->sieve_primes_auto = 1;
  rs->verbosity = 0;
  rs->print_mode = 1;
  std::strcpy(rs->progress_format, "");
  std::strcpy(rs->progress_header, "");
  rs->header_countdown = 20;
  cudaHostAlloc(reinterpret_cast<void**>(&rs->h_RES), 400, 0);
  cudaMalloc(reinterpret_cast<void**>(&rs->d_RES), 400);
}
