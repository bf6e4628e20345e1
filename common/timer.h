// Time measurement: a high-resolution counter with a fixed, known frequency
// (QueryPerformanceCounter on Windows, CLOCK_MONOTONIC elsewhere), turned into
// whole seconds and microseconds.
#pragma once

#include <cstdint>

struct timer_stamp {
  int32_t seconds;
  int32_t microseconds;  // 0 .. 999999
};

// Ticks per second of the counter, queried once by the first clock read.
extern int64_t counter_frequency;
extern int32_t counter_frequency_known;

void read_wall_clock(timer_stamp* t);
void timer_start(timer_stamp* t);
// Microseconds from an earlier stamp to now (signed arithmetic; callers use it unsigned).
uint64_t timer_elapsed_us(const timer_stamp* start);

// The counter the clock reads. Tests replace it to drive the conversions;
// passing null restores the system counter. Either way the frequency is
// queried again by the next read.
struct timer_counter_source {
  int64_t (*read)();
  int64_t (*frequency)();
};
void set_timer_counter_source(const timer_counter_source* source);
