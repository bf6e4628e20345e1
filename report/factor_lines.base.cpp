/*
 * Puts a factor or a bit level's result into words for the console and the results file. In both
 * functions results_prefix supplies the prefix, open_results opens the file and may stamp it, and
 * finish_results writes the line and closes the file. The console text leaves the prefix out and
 * is printed before finish_results runs.
 */
#include "report/factor_lines.h"

#include <cstdio>

#include "common/constants.h"
#include "common/k_bounds.h"
#include "factor_kernels/result_buffer.h"
#include "report/residue_check.h"

namespace {

constexpr int LINE_BYTES = 512;  // prefix, names, a 58-digit factor and the tag

}  // namespace

void report_factor(run_state* rs, int index, const char* decimal) {
  char prefix[RESULTS_PREFIX_BYTES];
  results_prefix(rs, prefix);

  char name[48];
  // For an index past the records, name stays unset; the branch below then uses the assignment
  // name and never reads name.
  if (index < RES_FACTOR_RECORDS) {
    if (rs->is_fermat)
      std::snprintf(name, sizeof name, "GF(%d,%d)", static_cast<int>(gf_index_of_factor(rs, index)), BASE);
    else
      std::snprintf(name, sizeof name, "%s", rs->assignment_name);
  }

  // Only index 0 asks for a stamp, so the further factors of a class follow without one.
  std::FILE* f = open_results(rs, rs->time_stamp_in_results == 1 && index == 0);
  char line[LINE_BYTES];
  if (index >= RES_FACTOR_RECORDS) {
    // The index is the class's total here: with 10 records, index 13 gives 3 factors not shown.
    const int more = index - RES_FACTOR_RECORDS;
    std::printf("%s: %d additional factors not shown\n", rs->assignment_name, more);
    std::snprintf(line, sizeof line, "%s%s: %d additional factors not shown\n", prefix, rs->assignment_name, more);
  } else {
    // In compact mode the status line ended in a carriage return.
    if (rs->print_mode == 1 && index == 0) std::printf("\n");
    std::printf("%s has a factor: %s\n", name, decimal);
    // The star needs both stop_after_factor at 2 and classes still left to do.
    const char* mark = rs->stop_after_factor == 2 && rs->classes_done < PASSING_CLASSES ? "*" : "";
    std::snprintf(line, sizeof line, "%s%s has a factor: %s [TF:%d:%d%s:zorv-tiq%d %s %s]\n", prefix, name, decimal,
                  rs->bit_min, rs->stage_bit_max, mark, BASE, VERSION_TEXT, rs->kernel_name);
  }
  finish_results(rs, f, line);
}

void report_run_result(run_state* rs, int factors) {
  char prefix[RESULTS_PREFIX_BYTES];
  results_prefix(rs, prefix);
  // the level's k range, as in its start line
  const k_range level =
      level_k_range(rs->is_fermat, rs->exponent, rs->bit_min, rs->stage_bit_max, rs->line_k_min, rs->line_k_max);
  char range_text[K_RANGE_TEXT_BYTES];
  format_k_range(level.low, level.high, rs->stage_bit_max, range_text);

  std::FILE* f = open_results(rs, rs->time_stamp_in_results == 1);
  char text[LINE_BYTES];
  if (factors > 0)
    std::snprintf(text, sizeof text, "found %d factor%s for %s in %s%s [zorv-tiq%d %s %s]", factors,
                  factors > 1 ? "s" : "", rs->assignment_name, range_text,
                  rs->classes_done < PASSING_CLASSES ? " (partially tested)" : "", BASE, VERSION_TEXT,
                  rs->kernel_name);
  else
    std::snprintf(text, sizeof text, "no factor for %s in %s [zorv-tiq%d %s %s]", rs->assignment_name, range_text, BASE,
                  VERSION_TEXT, rs->kernel_name);

  std::printf("%s\n", text);
  // Fits the longest parts exactly: 127 prefix characters, 511 of text, the newline and the NUL
  // make 640, so the newline is never cut off.
  char line[LINE_BYTES + RESULTS_PREFIX_BYTES];
  std::snprintf(line, sizeof line, "%s%s\n", prefix, text);
  finish_results(rs, f, line);
}
