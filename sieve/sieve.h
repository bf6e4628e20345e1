// The GPU sieve as the per-class loop drives it. For one class:
//   sieve_build_tables, sieve_prepare_exponent, sieve_prepare_class(first k);
//   then per chunk: sieve_run_chunk, sieve_clear_tail (last, partial chunk
//   only), the factor test, and sieve_advance when another chunk follows.
// Each operation returns when the device has finished what it launched.
#pragma once

#include <cstdint>

struct run_state;

// Builds the sieve tables and their device buffers (d_candidate_bits, d_pinfo,
// d_rowinfo) on first use, and again when the automatic prime count changes;
// adjusts sieve_primes. A CUDA error while allocating or uploading prints
// "gpusieve(<line>) : CUDA Runtime API error ..." on stderr and ends the
// process with code -1.
void sieve_build_tables(run_state* rs);
// Computes every sieve prime's step inverse for the kind and exponent, unless
// the last call had the same exponent, kind and stage_bit_max.
void sieve_prepare_exponent(run_state* rs);
// Computes every sieve prime's first bit to clear for the class whose first
// candidate has k = class_first_k.
void sieve_prepare_class(run_state* rs, uint64_t class_first_k);
// Sieves candidate_bits for the current chunk; chunk_bits is the number of bits
// the chunk's factor test covers (sieve_size or more: a full chunk).
void sieve_run_chunk(run_state* rs, uint64_t chunk_bits);
// The same with every segment of the chunk sieved in `slices` parts at once
// (1 up to sieve_layout::MAX_SEGMENT_SLICES on the CPU device; a GPU takes 1
// only): the same bits for any count. sieve_run_chunk takes the count
// sieve_segment_slices gives for the chunk's segments and the workers of the
// CPU device.
void sieve_run_chunk_slices(run_state* rs, uint64_t chunk_bits, uint32_t slices);
// 1 when a chunk has as many segments as there are workers; else the fewest
// slices that keep the workers busiest.
uint32_t sieve_segment_slices(uint32_t segments, int workers);
// Clears bits clear_from .. clear_to - 1 of candidate_bits (clear_to a
// multiple of 32).
void sieve_clear_tail(run_state* rs, int32_t clear_from, int32_t clear_to);
// Moves every bit to clear on by one chunk of sieve_size candidates.
void sieve_advance(run_state* rs);

// Process-wide values of the sieve, zero at program start. Only this
// subsystem writes them; read them, and reset them with
// sieve_reset_process_state (tests that start over with new tables; the
// device buffers in run_state are the caller's to release first).
extern uint32_t sieve_rows;                 // rows of the tables on the device
extern int32_t sieve_tables_built;          // 1 once the tables are built
extern int32_t sieve_auto_primes;           // automatic count of the last build, unadjusted
extern uint32_t inverse_key_exponent;       // exponent, kind and bit level of the last
extern int32_t inverse_key_kind;            //   modular-inverse launch
extern int32_t inverse_key_stage_bit_max;
void sieve_reset_process_state();
