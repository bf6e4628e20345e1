// In which order the CPU device runs a block's threads between two barriers.
//
// A GPU gives no order at all: a kernel whose result depends on one (a thread
// that reads another thread's shared-memory word without a barrier between
// the write and the read, a warp step without __syncwarp) is wrong there, yet
// may pass on the CPU device, whose fibers run in one fixed order. The
// environment variable ZORV_CPU_FIBER_ORDER chooses the order of each
// launch, so that the tests can be run again with another one:
//   forward         thread 0, 1, 2, ... (the default)
//   reverse         the last thread first
//   random:<seed>   a new permutation in every barrier interval of every
//                   block, drawn from the seed, the launch, the block and the
//                   interval (the same seed gives the same orders again)
#pragma once

#include <cstdint>

namespace zorv::device {

struct fiber_order {
  enum kind_t : unsigned char { FORWARD, REVERSE, RANDOM } kind = FORWARD;
  uint64_t seed = 0;
  uint64_t launch = 0;  // serial number of the launch, for RANDOM
};

// The order ZORV_CPU_FIBER_ORDER asks for; forward when it is unset. An
// unrecognised text ends the process with a message: a test run must not
// silently fall back to the default.
fiber_order fiber_order_from_environment();

// order[0..n) = the thread indices 0..n-1 in the order in which they run in
// barrier interval `interval` of block `block`.
void arrange_fibers(const fiber_order& o, unsigned block, unsigned interval, unsigned* order, unsigned n);

}  // namespace zorv::device
