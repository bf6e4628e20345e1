// One class of one bit level on the GPU: the candidates k_first, k_first+4620,
// ... up to k_max, sieved and tested chunk by chunk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/run_state.h"

// Share of a factor-test block's bits that its survivor list has room for, by
// the number of sieve primes (more primes leave fewer survivors).
int survivor_percent(int sieve_primes);
// Dynamic shared memory of every factor-test block: 2 bytes per listed survivor.
size_t survivor_list_bytes(int sieve_process_size, int survivor_percent);

// Returns the factor count of the class as the kernels left it.
int process_class(uint64_t k_first, uint64_t k_max, run_state* rs);
