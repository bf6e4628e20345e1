// The byte layout of the sieve tables `pinfo` and `rowinfo`: the format that
// the host builder (sieve_tables.cpp) writes and the device kernels of unit
// gpusieve read. Constants only, so that host code and device code share them.
//
// Prime index i counts the primes from 0 (primes[0] = 2, primes[5] = 13,
// primes[53] = 251, primes[54] = 257). Indices 0..4 are never sieved (the
// 4620 classes exclude their multiples); 5..53 are compiled into SegSieve and
// keep a 16-bit bit_to_clear in the head of pinfo; from 54 on the primes sit
// in rows of 256, one per device thread.
#pragma once

#include <cstdint>

#include "common/constants.h"

namespace sieve_layout {

constexpr uint32_t FIRST_SIEVE_INDEX = 5;   // 13
constexpr uint32_t ROW_START_INDEX = 54;    // 257
constexpr uint32_t PRIMES_PER_ROW = THREADS_PER_BLOCK;  // one per thread of a block
constexpr uint32_t COMPILED_IN_PRIMES = ROW_START_INDEX - FIRST_SIEVE_INDEX;  // 49

// --- pinfo -------------------------------------------------------------------
// Bytes 0..1023: the head; bytes 2i, 2i+1 hold bit_to_clear of prime index i
// (5 <= i <= 53). The rows follow back to back from byte 1024.
constexpr uint32_t PINFO_HEAD_BYTES = 1024;

// Row sizes: thread j owns word j of a row, and in the wider kinds also words
// 256 + j and 512 + j.
constexpr uint32_t HALF_WORD_ROW_BYTES = 2048;  // p << 16 | bit_to_clear; prime_reciprocal
constexpr uint32_t FULL_ROW_BYTES = 3072;       // bit_to_clear; reciprocal; p
constexpr uint32_t PACKED_ROW_BYTES = 1024;     // packed word | bit_to_clear

// Where the row kinds end (row numbers). Rows 0..24 are half-word rows, row
// 25 a full row; rows 26..47 the packed14 block, 48..316 the packed12 block,
// 317.. the packed8 block, each block led by a full row.
constexpr uint32_t HALF_WORD_ROWS = 25;
constexpr uint32_t PACKED14_FIRST_ROW = 26;
constexpr uint32_t PACKED12_FIRST_ROW = 48;
constexpr uint32_t PACKED8_FIRST_ROW = 317;

constexpr uint32_t HALF_WORD_MASK = 0xffff0000u;

// A packed word: ((reciprocal_step << 7) + half_gap) << shift, with the
// prime's bit_to_clear in the bits below the shift.
constexpr uint32_t HALF_GAP_BITS = 7;
constexpr uint32_t HALF_GAP_LIMIT = 127;
constexpr uint32_t PACKED14_SHIFT = 18;
constexpr uint32_t PACKED12_SHIFT = 20;
constexpr uint32_t PACKED8_SHIFT = 24;
constexpr uint32_t PACKED14_GROUP = 3;  // rows coded against one base
constexpr uint32_t PACKED12_GROUP = 4;
constexpr uint32_t PACKED8_GROUP = 4;
constexpr uint32_t PACKED14_STEP_LIMIT = 127;  // bits 25..31
constexpr uint32_t PACKED12_STEP_LIMIT = 31;   // bits 27..31
constexpr uint32_t PACKED8_STEP_LIMIT = 1;     // bit 31

constexpr uint32_t packed_mask(uint32_t shift) { return ~((1u << shift) - 1u); }

// --- rowinfo (signed 32-bit integers) ----------------------------------------
constexpr uint32_t ROWINFO_ROWS = 4224;  // room per array; at most 4202 rows occur
constexpr uint32_t ROW_OFFSET = 0;                                // byte offset of row r in pinfo
constexpr uint32_t ROW_FIRST_PRIME = ROW_OFFSET + ROWINFO_ROWS;   // prime index of thread 0
constexpr uint32_t ROW_PRIMES_PER_THREAD = ROW_FIRST_PRIME + ROWINFO_ROWS;
constexpr uint32_t ROW_MASK = ROW_PRIMES_PER_THREAD + ROWINFO_ROWS;  // bits the host wrote
constexpr uint32_t PRIME_PAIRS = ROW_MASK + ROWINFO_ROWS;  // int 2i: p; int 2i+1: step_inverse
constexpr uint32_t ROWINFO_HEADER_BYTES = PRIME_PAIRS * 4;

static_assert(PRIME_PAIRS == 16896 && ROWINFO_HEADER_BYTES == 67584, "rowinfo header");
static_assert(packed_mask(PACKED14_SHIFT) == 0xfffc0000u && packed_mask(PACKED12_SHIFT) == 0xfff00000u &&
                  packed_mask(PACKED8_SHIFT) == 0xff000000u,
              "packed masks");

// --- SegSieve ----------------------------------------------------------------
constexpr uint32_t SIEVE_SEGMENT_BITS = 65536;  // one block's segment
constexpr uint32_t SIEVE_SEGMENT_BYTES = SIEVE_SEGMENT_BITS / 8;

constexpr uint32_t SIEVE_THREADS = THREADS_PER_BLOCK;
// The most slices a segment is cut into on the CPU device: each slice keeps
// 16 columns of the rows at least, a 64-byte line of every packed row.
constexpr uint32_t MAX_SEGMENT_SLICES = 16;

}  // namespace sieve_layout
