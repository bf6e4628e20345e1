// The one record of a run. main owns it from start to end and passes its
// address to every operation that needs the run's settings, the current
// assignment, the device buffers or the class statistics.
#pragma once

#include <atomic>
#include <cstdint>

struct run_state {
  uint32_t* h_RES;              // host copy of the 100-word result buffer (pinned)
  uint32_t* d_RES;              // device result buffer
  int32_t is_fermat;            // 1 generalized Fermat, 0 double Mersenne
  int32_t nocheck;              // "-nocheck": accept checkpoints unchecked
  uint32_t exponent;            // n of k*2^n+1, or p of MM_p
  int32_t bit_min;              // lower bit level of the current tf run
  int32_t bit_max;              // upper bit level of the work line
  int32_t stage_bit_max;        // upper bit level of the current tf run
  uint64_t line_k_min;          // k limits of the work line, 0 = none
  uint64_t line_k_max;
  char work_file[51];
  char results_file[51];        // always "results.txt"
  int32_t checkpoints;
  int32_t checkpoint_delay;     // seconds
  int32_t stop_after_factor;    // 0 off, 1 bit level, 2 class
  char assignment_name[32];     // "k*2^%u+1" or "MM%u"
  int32_t sieve_size;           // bits per sieve chunk
  int32_t sieve_primes;         // sieve primes (requested, then adjusted)
  int32_t sieve_process_size;   // bits per factor-test block
  int32_t sieve_primes_auto;    // 1: count chosen per assignment
  unsigned char* d_candidate_bits;
  unsigned char* d_pinfo;
  int32_t* d_rowinfo;
  int32_t print_mode;           // 0 full, 1 compact
  int32_t time_stamp_in_results;
  std::atomic<int32_t> signal_count;  // stop signals received; the handler adds to it
  int32_t verbosity;            // 0..3, or 88 for the test mode
  char progress_format[256];
  char progress_header[256];
  int32_t current_class;
  int32_t class_blocks;
  uint64_t class_time_ms;
  int32_t header_countdown;
  int32_t classes_done;
  char kernel_name[36];
  char v5_user_id[51];
  char computer_id[51];
};

static_assert(std::atomic<int32_t>::is_always_lock_free, "the stop counter must be lock-free");

// Stores the start values that main sets before it looks at the options.
void init_run_state(run_state* rs);

// The address of main's record, for the stop handler.
extern run_state* current_run_state;
