// The time lines at the end of a bit level.
#pragma once

#include <cstdint>

// ms: milliseconds the run took; credited: classes credited from a restored
// checkpoint (0 without a restart). Prints "tf(): total time spent: ..." or,
// after a restart, the time since the restart and the estimated total.
void print_tf_time_lines(uint64_t ms, int credited);
