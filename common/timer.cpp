/*
 * Splits a tick counter into second and microsecond stamps and subtracts stamps for elapsed time.
 * The frequency is cached between reads until the source is replaced.
 */
#include "common/timer.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

int64_t counter_frequency = 0;
int32_t counter_frequency_known = 0;

namespace {

#if defined(_WIN32)
int64_t system_counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}
int64_t system_frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return f.QuadPart;
}
#else
// CLOCK_MONOTONIC counted in nanoseconds: a counter of frequency 10^9.
int64_t system_counter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
int64_t system_frequency() { return 1000000000; }
#endif

timer_counter_source counter{system_counter, system_frequency};

}  // namespace

void set_timer_counter_source(const timer_counter_source* source) {
  counter = source ? *source : timer_counter_source{system_counter, system_frequency};
  // A stamp from the old source must not be compared with a new one, since the counters may start
  // anywhere.
  counter_frequency_known = 0;
}

void read_wall_clock(timer_stamp* t) {
  if (counter_frequency_known == 0) {
    counter_frequency = counter.frequency();
    counter_frequency_known = 1;
  }
  const int64_t c = counter.read();
  const int64_t f = counter_frequency;
  t->seconds = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(c / f)));
  // With f = 10000000, c = 25000000 gives 2 s and 5000000 / 10 = 500000 us.
  t->microseconds = static_cast<int32_t>(static_cast<double>(c % f) / (static_cast<double>(f) * 0.000001));
}

void timer_start(timer_stamp* t) { read_wall_clock(t); }

uint64_t timer_elapsed_us(const timer_stamp* start) {
  timer_stamp now;
  read_wall_clock(&now);
  // The microsecond difference may be negative: 1 s 900000 to 2 s 100000 gives 1000000 - 800000 =
  // 200000. Widening first keeps gaps beyond 2147 s from overflowing.
  const int64_t us = (static_cast<int64_t>(now.seconds) - static_cast<int64_t>(start->seconds)) * 1000000 +
                     now.microseconds - start->microseconds;
  return static_cast<uint64_t>(us);
}
