// Appending report lines to the results file, the permanent record of a run.
// A line that cannot be appended (the file does not open, or a write or the
// close fails) is not silently lost: a warning with the whole line goes to
// the console after the line's own console text.
#pragma once

#include <cstdio>

#include "common/run_state.h"
#include "report/report_clock.h"

// Writes "[<ctime text of report_time_now() without its newline>]\n" to f.
void write_time_stamp(std::FILE* f);

// The prefix of every results-file line but the time stamp: "UID: <user>/<computer>, "
// when both ids are set, else empty. out has room for RESULTS_PREFIX_BYTES.
constexpr int RESULTS_PREFIX_BYTES = 128;
void results_prefix(const run_state* rs, char* out);

// Opens the results file for appending (null when it cannot be opened) and
// writes the time-stamp line first when asked to.
std::FILE* open_results(const run_state* rs, bool time_stamp);

// Writes line (which ends in a newline) to f and closes it; when f is null or
// the write or close fails, prints
// "WARNING: can't append to \"<file>\", this line is not saved: <line>".
void finish_results(const run_state* rs, std::FILE* f, const char* line);
