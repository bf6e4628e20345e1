/*
 * Opens, appends to and closes the results file for one report line at a time. Each open_results
 * needs its finish_results, also after a null, because only that call closes the file or warns of
 * the loss.
 */
#include "report/results_file.h"

#include <cstring>

void write_time_stamp(std::FILE* f) {
  const std::time_t now = report_time_now();
  char text[32] = "";
  char* ct = std::ctime(&now);
  if (ct) {
    // The copy stops one byte short of the zero-filled array, so text stays terminated.
    std::strncpy(text, ct, sizeof text - 1);
    text[strcspn(text, "\n")] = '\0';
  }
  std::fprintf(f, "[%s]\n", text);
}

void results_prefix(const run_state* rs, char* out) {
  if (rs->v5_user_id[0] != '\0' && rs->computer_id[0] != '\0')
    std::snprintf(out, RESULTS_PREFIX_BYTES, "UID: %s/%s, ", rs->v5_user_id, rs->computer_id);
  else
    out[0] = '\0';
}

std::FILE* open_results(const run_state* rs, bool time_stamp) {
  std::FILE* f = std::fopen(rs->results_file, "a");
  if (f && time_stamp) write_time_stamp(f);
  return f;
}

void finish_results(const run_state* rs, std::FILE* f, const char* line) {
  bool saved = false;
  if (f) {
    std::fputs(line, f);
    saved = !std::ferror(f);
    if (std::fclose(f) != 0) saved = false;  // the buffered line is written here
  }
  if (!saved) std::printf("WARNING: can't append to \"%s\", this line is not saved: %s", rs->results_file, line);
}
