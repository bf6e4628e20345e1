#include "engine/tf.h"

#include <cstdio>
#include <cstring>

#include "common/k_bounds.h"
#include "common/timer.h"
#include "device/runtime.h"
#include "engine/kernel_choice.h"
#include "engine/process_class.h"
#include "engine/tf_time.h"
#include "files/checkpoint.h"
#include "report/factor_lines.h"
#include "report/k_range_text.h"

int tf(run_state* rs) {
  rs->header_countdown = 0;
  int factors = 0;

  const k_range level =
      level_k_range(rs->is_fermat, rs->exponent, rs->bit_min, rs->stage_bit_max, rs->line_k_min, rs->line_k_max);
  // The work line's k limits can leave a level without any k: a top level
  // that begins above the line's upper k, or limits in reverse order. Nothing
  // is tested there, so nothing is reported as searched.
  if (level.empty()) return 0;
  const uint64_t k_min = level.low, k_max = level.high;
  char range[80];
  format_k_range(k_min, k_max, rs->stage_bit_max, range);
  std::printf("Starting trial factoring of %s in %s\n", rs->assignment_name, range);

  timer_stamp total_timer, checkpoint_timer;
  timer_start(&total_timer);
  timer_start(&checkpoint_timer);
  rs->classes_done = 0;

  if (rs->verbosity >= 1) {
    std::printf(" k_min = %llu\n", static_cast<unsigned long long>(k_min));
    std::printf(" k_max = %llu\n", static_cast<unsigned long long>(k_max));
  }

  const factor_kernel* kernel = choose_factor_kernel(rs->is_fermat, rs->exponent, rs->stage_bit_max);
  std::snprintf(rs->kernel_name, sizeof rs->kernel_name, "%s", kernel->name);
  if (rs->verbosity >= 1) std::printf("Using GPU kernel \"%s\"\n", rs->kernel_name);

  const uint32_t line_k_min_low = static_cast<uint32_t>(rs->line_k_min);
  const uint32_t line_k_max_low = static_cast<uint32_t>(rs->line_k_max);
  int first_class = 0;
  int credited = 0;
  if (rs->checkpoints == 1) {
    int last_class = -1, stored = 0;
    if (load_checkpoint(rs->is_fermat, rs->exponent, rs->bit_min, rs->stage_bit_max, line_k_min_low,
                        line_k_max_low, rs->nocheck, &last_class, &stored) == 1) {
      std::printf("\nfound a valid checkpoint file!\n");
      if (rs->verbosity >= 1) {
        std::printf("  last finished class was: %d\n", last_class);
        std::printf("  found %d factor(s) already\n\n", stored);
      } else {
        std::printf("\n");
      }
      first_class = last_class + 1;
      for (int c = 0; c <= last_class; ++c)
        if (class_has_candidates(rs->is_fermat, rs->exponent, k_min, c)) ++rs->classes_done;
      credited = rs->classes_done;
      factors = stored;
    }
  }

  // The last class finished, and the last one the checkpoint file holds (the
  // class before the first of the loop: the restored one, or none).
  int last_finished = first_class - 1;
  int last_saved = first_class - 1;
  for (int cls = first_class; cls < NUM_CLASSES; ++cls) {
    if (!class_has_candidates(rs->is_fermat, rs->exponent, k_min, cls)) continue;
    rs->current_class = cls;
    if (rs->signal_count.load() != 0) {
      if (rs->print_mode == 1) std::printf("\n");
      // A signal after the checkpoint test of the last class: the classes
      // finished since the last write must not be lost to the stop.
      if (rs->checkpoints == 1 && last_finished > last_saved)
        save_checkpoint(rs->is_fermat, rs->exponent, rs->bit_min, rs->stage_bit_max, line_k_min_low,
                        line_k_max_low, last_finished, factors);
      return TF_STOPPED;
    }
    ++rs->classes_done;
    const int r = process_class(k_min + static_cast<uint64_t>(cls), k_max, rs);

    const cudaError_t e = cudaGetLastError();
    if (e != cudaSuccess) {
      std::printf("ERROR: cudaGetLastError() returned %d: %s\n", static_cast<int>(e), cudaGetErrorString(e));
      return TF_CUDA_ERROR;
    }
    if (rs->verbosity == 88 && cls > 10) break;  // test mode: the first classes only
    factors += r;
    last_finished = cls;

    if (rs->checkpoints == 1 &&
        (r > 0 || timer_elapsed_us(&checkpoint_timer) / 1000000 > static_cast<uint64_t>(rs->checkpoint_delay) ||
         rs->signal_count.load() != 0)) {
      timer_start(&checkpoint_timer);
      save_checkpoint(rs->is_fermat, rs->exponent, rs->bit_min, rs->stage_bit_max, line_k_min_low,
                      line_k_max_low, cls, factors);
      last_saved = cls;
    }
    if (rs->stop_after_factor >= 2 && factors > 0) break;
    std::fflush(nullptr);
  }

  if (rs->print_mode == 1) std::printf("\n");
  report_run_result(rs, factors);
  if (rs->checkpoints == 1) remove_checkpoint(rs->is_fermat, rs->exponent);
  print_tf_time_lines(timer_elapsed_us(&total_timer) / 1000, credited);
  return factors;
}
