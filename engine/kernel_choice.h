// The factor-test kernel choice: one table maps the kind of number, its
// exponent and the bit level to one of the 37 kernels of device unit
// tf_barrett96_gs. tf takes the kernel's name from it, and the per-class loop
// the kernel it launches, so the name reported is the kernel that ran.
#pragma once

#include <cstddef>
#include <cstdint>

#include "factor_kernels/factor_launcher.h"

struct run_state;

struct factor_kernel {             // one row of the one kernel table (factor_kernels/kernel_list.h)
  const char* name;                // e.g. "tarnek_barrett89_M31gs"
  const char* family;              // "F0_31" ... "F128_159", "M31" ... "M127"
  int is_fermat;                   // 1 generalized Fermat, 0 double Mersenne
  int width;                       // W: the largest factor size it is built for
  int highest_bit_level;           // the largest bit level t it is chosen for
  int takes_bit_min_offset;        // 1: its last parameter is bit_min_offset
  int bit_min_subtrahend;          // bit_min_offset = bit_min - this (63, 95, 127, 159)
  zorv::factor::factor_launcher launch;  // the kernel's launch (its build's BASE for GF)
  zorv::factor::factor_shared_limit shared_limit;  // the most survivor list a block can get
};

// The kernel for a kind, exponent and bit level t (stage_bit_max); ends the process with
// "No kernel for that Fermat number\n", "No kernel for that bit level\n" or "No such kernel!\n" (exit 1).
const factor_kernel* choose_factor_kernel(int is_fermat, uint32_t exponent, int stage_bit_max);

// 32-bit pattern of bit_min - subtrahend (two's complement).
uint32_t kernel_bit_min_offset(const factor_kernel* k, int bit_min);

// Configures and launches one factor-test launch (no synchronisation): grid (chunk_blocks,1,1)
// (on the CPU device (chunk_blocks,parts,1), parts to keep its workers busy), 256 threads,
// survivor_list_bytes of dynamic shared memory, stream 0, parameters in the kernel's declaration
// order at their offsets: [exponent], chunk_first_k (int96, hi 0), candidate_bits =
// rs->d_candidate_bits, block_bits = rs->sieve_process_size, result_buffer = rs->d_RES,
// [bit_min_offset from rs->bit_min]. A refused set-up skips the launch silently.
void launch_factor_test(const run_state* rs, const factor_kernel* k, uint64_t chunk_first_k,
                        int chunk_blocks, size_t survivor_list_bytes);

// The whole table, in the order in which the families try their kernels.
const factor_kernel* factor_kernel_table(int* count);
