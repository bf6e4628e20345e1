// The wall clock of the status line's date and time and of the time-stamp
// lines of the results file. Tests replace it to get fixed texts.
#pragma once

#include <ctime>

// The current time (time(nullptr) unless a test has set a source).
std::time_t report_time_now();

// Replaces the clock; null restores the system clock.
void set_report_time_source(std::time_t (*source)());
