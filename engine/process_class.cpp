#include "engine/process_class.h"

#include "common/k_bounds.h"
#include "common/timer.h"
#include "device/int96.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "factor_kernels/result_buffer.h"
#include "report/decimal_text.h"
#include "report/factor_lines.h"
#include "report/residue_check.h"
#include "report/status_line.h"
#include "sieve/sieve.h"

int survivor_percent(int sieve_primes) {
  if (sieve_primes < 54) return 100;
  if (sieve_primes <= 309) return 50;
  if (sieve_primes <= 1845) return 38;
  if (sieve_primes <= 21813) return 30;
  if (sieve_primes <= 67893) return 24;
  return 22;
}

size_t survivor_list_bytes(int sieve_process_size, int percent) {
  return static_cast<size_t>(static_cast<int64_t>(sieve_process_size) * percent * 4 / 100);
}

int process_class(uint64_t k_first, uint64_t k_max, run_state* rs) {
  int verify_budget = rs->verbosity >= 3 ? 10 : 2;
  int total_blocks = 0;

  sieve_build_tables(rs);
  sieve_prepare_exponent(rs);
  timer_stamp class_timer;
  timer_start(&class_timer);
  cudaMemset(rs->d_RES, 0, RES_COUNT_BYTES);  // the factor count only
  sieve_prepare_class(rs, k_first);
  size_t list_bytes = survivor_list_bytes(rs->sieve_process_size, survivor_percent(rs->sieve_primes));
  bool list_capped = false;

  const uint64_t step = static_cast<uint64_t>(rs->sieve_size) * NUM_CLASSES;
  uint64_t k = k_first;
  for (;;) {
    // candidates of the class from k up to k_max (written so that it can't overflow)
    const uint64_t k_remaining = k <= k_max ? (k_max - k) / NUM_CLASSES + 1 : 0;
    int chunk_blocks;
    uint64_t chunk_bits;
    if (k_remaining < static_cast<uint64_t>(rs->sieve_size)) {
      if (k_remaining == 0) break;
      chunk_blocks = (rs->sieve_process_size + static_cast<int>(k_remaining) - 1) / rs->sieve_process_size;
      chunk_bits = static_cast<uint64_t>(chunk_blocks) * static_cast<uint64_t>(rs->sieve_process_size);
    } else {
      chunk_blocks = rs->sieve_size / rs->sieve_process_size;
      chunk_bits = k_remaining;  // the sieve limits it to sieve_size
    }
    sieve_run_chunk(rs, chunk_bits);
    if (chunk_bits != k_remaining)
      sieve_clear_tail(rs, static_cast<int32_t>(k_remaining), static_cast<int32_t>(chunk_bits));

    const factor_kernel* kernel = choose_factor_kernel(rs->is_fermat, rs->exponent, rs->stage_bit_max);
    if (!list_capped) {
      // A list larger than the device gives a block would have every launch
      // refused; the kernels test a longer run of survivors in passes.
      size_t most = 0;
      if (kernel->shared_limit(&most) == 0 && list_bytes > most)
        list_bytes = most;
      list_capped = true;
    }
    // A refused launch must leave no older sample to check: the record of
    // zeros is accepted, and tf then reports the launch's error.
    if (verify_budget > 0) cudaMemset(rs->d_RES + RES_VERIFY_FIRST, 0, RES_VERIFY_BYTES);
    launch_factor_test(rs, kernel, k, chunk_blocks, list_bytes);
    cudaThreadSynchronize();
    total_blocks += chunk_blocks;

    if (verify_budget > 0) {
      --verify_budget;
      verify_gpu_residue(rs, k_remaining);
      if (verify_budget == 0 && rs->verbosity == 88) break;
    }
    // The next chunk starts sieve_size candidates later; a k_max near 2^64 must
    // still end the loop here instead of wrapping the sum.
    if (k_max - k < step) break;
    k += step;
    sieve_advance(rs);
  }

  cudaMemcpy(rs->h_RES, rs->d_RES, RES_READBACK_BYTES, cudaMemcpyDeviceToHost);
  rs->class_blocks = total_blocks;
  const uint64_t ms = timer_elapsed_us(&class_timer) / 1000;
  rs->class_time_ms = ms ? ms : 1;
  show_class_status(rs);

  const int count = static_cast<int32_t>(rs->h_RES[RES_FACTOR_COUNT]);
  for (int i = 0; i < count && i < RES_FACTOR_RECORDS; ++i) {
    uint32_t words[RES_RECORD_WORDS];
    res_load_number(rs->h_RES, res_factor_record(i), words);
    char text[60];
    int192_to_decimal(words, text);
    report_factor(rs, i, text);
  }
  if (count > RES_FACTOR_RECORDS) report_factor(rs, count, nullptr);
  return count;
}
