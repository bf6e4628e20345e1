/*
 * Reads the timer in a tight loop and sorts each reading by its difference from the one before, to
 * show the clock's resolution and any backward steps.
 */
#include "driver/timertest.h"

#include <cstdio>

#include "common/timer.h"

void run_timer_test() {
  std::printf("checking timer functions\n");
  timer_stamp start;
  timer_start(&start);
  unsigned long long measurements = 0, negative = 0, zero = 0, positive = 0;
  // smallest starts at one second in microseconds, so that the first shorter step replaces it.
  unsigned long long last = 0, smallest = 1000000, biggest = 0;
  for (;;) {
    ++measurements;
    const unsigned long long t = timer_elapsed_us(&start);
    if (t == last) {
      ++zero;
    } else if (t < last) {
      ++negative;
    } else {
      ++positive;
      const unsigned long long step = t - last;
      if (step < smallest) smallest = step;
      if (step > biggest) biggest = step;
    }
    // Also after a backward step, so the next difference counts from the lower reading.
    last = t;
    if (t >= 10000000ull) break;
  }
  std::printf("  %llu time measurements within ten seconds\n", measurements);
  std::printf("  negative steps: %llu\n", negative);
  std::printf("  zero steps:     %llu\n", zero);
  std::printf("  positive steps: %llu\n", positive);
  std::printf("  smallest (non-zero) time step: %lluusec\n", smallest);
  std::printf("  biggest time step:             %lluusec\n", biggest);
}
