// The CPU device's execution engine: a pool of worker threads that runs the
// blocks of a grid in parallel, each block on one worker with its threads as
// fibers that switch only at barriers.
#pragma once

#include <cstddef>

#include "device/cpu/fiber_order.h"
#include "device/kernel_entry.h"
#include "device/runtime.h"

namespace zorv::device {

// Largest parameter block a launch can pass.
constexpr std::size_t PARAM_BLOCK_BYTES = 256;
// Shared memory of one block (static plus dynamic), as on compute capability 2.0.
constexpr std::size_t SHARED_BYTES_PER_BLOCK = 48 * 1024;
constexpr int MAX_THREADS_PER_BLOCK = 1024;

struct grid_launch {
  const kernel_desc* kernel;
  dim3 grid;
  dim3 block;
  std::size_t dynamic_shared_bytes;
  fiber_order order;          // of a block's threads between barriers
  bool shared_guard = false;  // check that no block writes past its dynamic shared memory
  alignas(16) unsigned char params[PARAM_BLOCK_BYTES];
};

// Runs every block of the launch, on the calling thread and as many helper
// threads as the grid has blocks for, and returns when all have finished:
// false when the guard found a block that wrote past its dynamic shared memory.
bool run_grid(const grid_launch& launch);

// Number of threads that run blocks, the launching thread and its helpers:
// the cores of the machine, or ZORV_CPU_THREADS.
int worker_count();

}  // namespace zorv::device
