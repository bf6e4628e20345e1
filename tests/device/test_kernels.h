// Small kernels that exercise the device layer.
#pragma once

#include <cstdint>

#include "device/int96.h"
#include "device/kernel_entry.h"

// The kernels as functions where they are visible: in the unit under nvcc,
// and everywhere on the CPU device (where they are plain functions).
#if defined(__CUDACC__)
#define ZORV_TEST_KERNEL __global__
#elif !defined(ZORV_CUDA)
#define ZORV_TEST_KERNEL
#endif
#if defined(ZORV_TEST_KERNEL)

// Block-wide inclusive prefix sum of 256 values with barriers (in place).
ZORV_TEST_KERNEL void block_prefix_sum(unsigned* data);
// Thread t of block b writes dynamic shared word t, then reads word 255 - t
// after a barrier; out[b*256+t] = what it read. The dynamic size is 256 words.
ZORV_TEST_KERNEL void dynamic_shared_mirror(unsigned* out);
// Every thread adds 1 to *counter and atomicInc's *wrapping with limit 9.
ZORV_TEST_KERNEL void atomic_counts(unsigned* counter, unsigned* wrapping);
// Writes its parameters back, for checking the parameter-block layout.
ZORV_TEST_KERNEL void param_echo(int a, int96 k, unsigned* out, unsigned b, unsigned long long c);
// A warp-level prefix sum that relies on __syncwarp between steps.
ZORV_TEST_KERNEL void warp_prefix_sum(unsigned* data);
// Records threadIdx, blockIdx, blockDim and gridDim of each thread.
ZORV_TEST_KERNEL void index_record(unsigned* out);
// Every third thread ends at once; the others meet at warp and block barriers.
// Thread t of block b adds 1 to out[2*(b*256+t)] when it starts, and the others
// write to out[2*(b*256+t)+1] what the next lane of the warp stored before the
// warp barrier (0 for a lane that ended, 1 if a value was wrong after the block
// barrier).
ZORV_TEST_KERNEL void early_exits(unsigned* out);
// Each thread t takes a ticket (atomicAdd on out[0]) into out[1+t], then
// again after a barrier into out[1+blockDim.x+t]: the order the threads ran in.
ZORV_TEST_KERNEL void thread_tickets(unsigned* out);
// Thread 0 writes 1 into 32-bit word `index` of the dynamic shared memory.
ZORV_TEST_KERNEL void shared_write_at(unsigned index);
// Thread i of the grid: to[i] = 3 * from[j] + 1 + i, where j is thread i of
// the next block (round the grid): what a block reads another block wrote in
// the launch before.
ZORV_TEST_KERNEL void neighbour_step(const unsigned* from, unsigned* to);
#endif

ZORV_DECLARE_KERNEL_ID(block_prefix_sum, unsigned*);
ZORV_DECLARE_KERNEL_ID(dynamic_shared_mirror, unsigned*);
ZORV_DECLARE_KERNEL_ID(atomic_counts, unsigned*, unsigned*);
ZORV_DECLARE_KERNEL_ID(param_echo, int, int96, unsigned*, unsigned, unsigned long long);
ZORV_DECLARE_KERNEL_ID(warp_prefix_sum, unsigned*);
ZORV_DECLARE_KERNEL_ID(index_record, unsigned*);
ZORV_DECLARE_KERNEL_ID(early_exits, unsigned*);
ZORV_DECLARE_KERNEL_ID(thread_tickets, unsigned*);
ZORV_DECLARE_KERNEL_ID(shared_write_at, unsigned);
ZORV_DECLARE_KERNEL_ID(neighbour_step, const unsigned*, unsigned*);
