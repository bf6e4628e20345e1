/*
 * Works through the work file until it gives no valid assignment, a signal arrives or a step
 * fails. The state lives in the run_state: the fetch fills in the exponent, bit levels and k
 * limits, tf gets that record, and bit_min and stage_bit_max move up after each run. The work line
 * is changed only after tf has finished a level, so a level that was interrupted is still in the
 * file at the next start.
 */
#include "driver/assignment_loop.h"

#include <cstdio>

#include "common/k_bounds.h"
#include "device/runtime.h"
#include "driver/stop_signal.h"
#include "engine/tf.h"
#include "files/work_file.h"

namespace {

void report_get_next_assignment_error(int r, const run_state* rs) {
  if (r == 1) std::printf("ERROR: get_next_assignment(): can't open \"%s\"\n", rs->work_file);
  else if (r == 2) std::printf("ERROR: get_next_assignment(): no valid assignment found in \"%s\"\n", rs->work_file);
  else std::printf("ERROR: get_next_assignment(): Unknown error (%d)\n", r);
}

// Result 0 prints nothing, so the loop can hand over each result of modify_assignment without
// testing it first.
void report_modify_assignment_error(int w, const run_state* rs) {
  switch (w) {
    case 0: break;
    case 3: std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"%s\"\n", rs->work_file); break;
    case 4: std::printf("ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n"); break;
    case 5:
      std::printf("ERROR: clear_assignment() / modify_assignment(): assignment not found in \"%s\"\n", rs->work_file);
      break;
    case 6: std::printf("ERROR: clear_assignment() / modify_assignment(): can't rename workfiles\n"); break;
    default: std::printf("ERROR: clear_assignment() / modify_assignment(): Unknown error (%d)\n", w); break;
  }
}

void print_assignment(const run_state* rs) {
  // the whole line: from its lowest bit level to its highest
  const k_range line =
      level_k_range(rs->is_fermat, rs->exponent, rs->bit_min, rs->bit_max, rs->line_k_min, rs->line_k_max);
  const auto k_low = static_cast<unsigned long long>(line.low);
  const auto k_high = static_cast<unsigned long long>(line.high);
  // Numbers between 2^64 and 2^65 have 65 bits, hence bit_min + 1: levels 64 to 65 print as
  // "65-bit factors", 64 to 67 as "65 to 67 bit factors".
  if (rs->bit_min + 1 == rs->bit_max)
    std::printf("got assignment: %s, k range %llu to %llu (%d-bit factors)\n", rs->assignment_name, k_low,
                k_high, rs->bit_min + 1);
  else
    std::printf("got assignment: %s, k range %llu to %llu (%d to %d bit factors)\n", rs->assignment_name, k_low,
                k_high, rs->bit_min + 1, rs->bit_max);
}

void release_buffers(run_state* rs) {
  cudaFree(rs->d_RES);
  // Pinned host memory from cudaHostAlloc, which cudaFree doesn't take.
  cudaFreeHost(rs->h_RES);
  cudaFree(rs->d_candidate_bits);
  cudaFree(rs->d_pinfo);
  cudaFree(rs->d_rowinfo);
}

}  // namespace

int run_assignment_loop(run_state* rs) {
  install_signal_handlers(rs);
  do {
    const int r = get_next_assignment(rs->work_file, &rs->is_fermat, &rs->exponent, &rs->bit_min, &rs->bit_max,
                                      &rs->line_k_min, &rs->line_k_max, rs->verbosity);
    if (r != 0) {
      report_get_next_assignment_error(r, rs);
      break;
    }
    std::snprintf(rs->assignment_name, sizeof rs->assignment_name, rs->is_fermat ? "k*2^%u+1" : "MM%u",
                  rs->exponent);
    if (rs->verbosity >= 1) print_assignment(rs);

    rs->stage_bit_max = rs->bit_max;
    // A line of several levels starts with its lowest alone: 64 to 67 runs as 64 to 65, 65 to 66
    // and 66 to 67.
    if (rs->bit_max - rs->bit_min > 1) rs->stage_bit_max = rs->bit_min + 1;

    // The work line as it now stands in the file: a rewrite gives it the new
    // lower bit level in place of a lower k limit. line_k_min itself stays,
    // for the k ranges of the later levels.
    uint64_t match_k_min = rs->line_k_min;
    int w = 0;
    bool stopped = false;
    while (rs->signal_count.load() == 0) {
      const int t = tf(rs);
      if (t == TF_CUDA_ERROR) return 1;
      // The level isn't complete, so the work line must keep it: leave before the rewrite.
      if (t == TF_STOPPED) {
        stopped = true;
        break;
      }
      int new_bit_min;
      if (rs->stop_after_factor >= 1 && t >= 1) {
        // The levels above are given up after a factor: with stage_bit_max at bit_max, the
        // increment below also ends the inner loop.
        rs->stage_bit_max = rs->bit_max;
        new_bit_min = 0;
      } else {
        // 0 means that no level is left. Otherwise the line shrinks from below: after the first
        // level, 64 to 67 becomes 65 to 67.
        new_bit_min = rs->stage_bit_max == rs->bit_max ? 0 : rs->stage_bit_max;
      }
      w = modify_assignment(rs->work_file, rs->is_fermat, rs->exponent, rs->bit_min, rs->bit_max, match_k_min,
                            rs->line_k_max, new_bit_min);
      report_modify_assignment_error(w, rs);
      if (w == 0) match_k_min = 0;
      // Must follow the rewrite, which is given the old bit_min to match the line in the file.
      rs->bit_min = rs->stage_bit_max;
      rs->stage_bit_max = rs->stage_bit_max + 1;
      if (rs->stage_bit_max > rs->bit_max) break;
    }
    // After a failed rewrite the line may still stand in the file, and another fetch could return
    // the same work again.
    if (stopped || w != 0) break;
  } while (rs->signal_count.load() == 0);

  release_buffers(rs);
  return 0;
}
