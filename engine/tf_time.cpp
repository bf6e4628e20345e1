#include "engine/tf_time.h"

#include <cstdio>

#include "common/k_bounds.h"

namespace {

// "1d  1h  1m  1.001s": the fields are chosen by est, their values taken from v,
// so that both lines of a restarted run show the same fields.
void print_time_fields(unsigned long long v, unsigned long long est) {
  if (est >= 86400000ull) std::printf("%llud ", v / 86400000ull);
  if (est >= 3600000ull) std::printf("%2lluh ", (v / 3600000ull) % 24);
  if (est >= 60000ull) std::printf("%2llum ", (v / 60000ull) % 60);
  std::printf("%2llu.%03llus\n", (v / 1000) % 60, v % 1000);
}

}  // namespace

void print_tf_time_lines(uint64_t ms, int credited) {
  // A checkpoint that credits every class leaves nothing to extrapolate from:
  // the estimate is then the time spent since the restart.
  const unsigned long long est = (credited > 0 && credited < PASSING_CLASSES)
                                     ? ms * PASSING_CLASSES / static_cast<unsigned long long>(PASSING_CLASSES - credited)
                                     : ms;
  if (credited == 0) {
    std::printf("tf(): total time spent: ");
    print_time_fields(ms, est);
  } else {
    std::printf("tf(): time spent since restart:   ");
    print_time_fields(ms, est);
    std::printf("      estimated total time spent: ");
    print_time_fields(est, est);
  }
  std::printf("\n");
}
