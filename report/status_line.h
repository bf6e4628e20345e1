// The status line printed after every class: the ProgressFormat template with
// its %-codes filled in from the run record, and the GPUProgressHeader above
// it every 20 lines (full mode) or once per bit level (compact mode, where
// the line ends in a carriage return so that the next one overwrites it).
//
// Codes: %C class, %c classes done, %p percent done, %t class time in seconds,
// %e estimated time left, %n raw candidates, %r their rate (M/s), %s sieve
// primes, %g %W %w not-available texts, %d date, %T time, %U user id,
// %H computer id, %M exponent, %l bit_min, %u stage_bit_max, %% a percent sign.
// The date and time come from report_time_now() (report/report_clock.h),
// read once per line.
#pragma once

#include "common/run_state.h"
#include "report/report_clock.h"

// Prints the header when header_countdown is 0 (and restarts the countdown at
// 20), lowers the countdown in full mode, then prints the line.
void show_class_status(run_state* rs);
