// The candidate arithmetic of the kernels called directly (no launch), with
// the limbs of the CPU device (64 bits) and with those of the GPU (32 bits),
// for bulk comparison with the oracle.
#pragma once

#include <cstdint>

#include "tests/factor_kernels/kernel_cases.h"

namespace zorv::test {

// q and r of candidate k as kernel `name` computes them; false for an unknown name.
bool kernel_arith64(const char* name, uint64_t k, uint32_t exponent, uint32_t bit_min_offset, words6* q,
                    words6* r);
bool kernel_arith32(const char* name, uint64_t k, uint32_t exponent, uint32_t bit_min_offset, words6* q,
                    words6* r);
// The same for the n candidates k[0 .. n) (1 <= n <= 8) of one thread,
// computed together as the CPU device's launches take them.
bool kernel_arith64_run(const char* name, const uint64_t (&k)[8], int n, uint32_t exponent, uint32_t bit_min_offset,
                        words6 (&q)[8], words6 (&r)[8]);
bool kernel_arith32_run(const char* name, const uint64_t (&k)[8], int n, uint32_t exponent, uint32_t bit_min_offset,
                        words6 (&q)[8], words6 (&r)[8]);

// Whether the 64-bit limb kernels' three-limb squaring step (the one of
// mulx and adx on x86-64) can run on this host.
bool wide_ops_available();
// Makes the 64-bit limb kernels take that step (true) or the general one.
void use_wide_ops(bool on);
// The same for the two-limb kernels' squaring step (mulx and adx on x86-64).
bool two_limb_ops_available();
void use_two_limb_ops(bool on);
// The same for the three-limb kernels' step of eight candidates at once
// (AVX-512 IFMA on x86-64).
bool ifma_ops_available();
void use_ifma_ops(bool on);

}  // namespace zorv::test
