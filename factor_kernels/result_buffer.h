// The result buffer shared by the factor-test kernels and the host: 100
// unsigned 32-bit words (h_RES on the host, d_RES on the device). Multi-word
// numbers in it are six words, most significant word first. The layout and
// the access to its numbers live here alone, for the kernels and the host.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__CUDACC__)
#define ZORV_RES_FN __host__ __device__ __forceinline__
#else
#define ZORV_RES_FN inline
#endif

constexpr int RES_WORDS = 100;
constexpr size_t RES_WORD_BYTES = sizeof(uint32_t);
constexpr size_t RES_BYTES = RES_WORDS * RES_WORD_BYTES;  // 400
constexpr int RES_FACTOR_COUNT = 0;                       // factors found in the class
constexpr size_t RES_COUNT_BYTES = RES_WORD_BYTES;        // what the host clears once a class
constexpr int RES_FACTOR_RECORDS = 10;                    // records kept
constexpr int RES_RECORD_WORDS = 6;
constexpr int RES_COUNT_LIMIT = 10000;                    // atomicInc limit of the count
constexpr int RES_VERIFY_FIRST = 80;                      // words 80..99: verify_record
constexpr int RES_VERIFY_WORDS = 20;
constexpr size_t RES_VERIFY_BYTES = RES_VERIFY_WORDS * RES_WORD_BYTES;  // 80
constexpr int RES_VERIFY_CANDIDATE = 84;                  // words 84..89
constexpr int RES_VERIFY_RESIDUE = 94;                    // words 94..99
constexpr int RES_READBACK_WORDS = 61;                    // words 0..60: count and records
constexpr size_t RES_READBACK_BYTES = RES_READBACK_WORDS * RES_WORD_BYTES;

// First word of factor_record i (0..9).
ZORV_RES_FN constexpr int res_factor_record(int i) { return 1 + RES_RECORD_WORDS * i; }

// The number at res[first .. first+5] as six words least significant first.
ZORV_RES_FN void res_load_number(const uint32_t* res, int first, uint32_t (&lsf)[RES_RECORD_WORDS]) {
  for (int i = 0; i < RES_RECORD_WORDS; ++i) lsf[i] = res[first + RES_RECORD_WORDS - 1 - i];
}

// Six words least significant first into res[first .. first+5].
ZORV_RES_FN void res_store_number(uint32_t* res, int first, const uint32_t (&lsf)[RES_RECORD_WORDS]) {
  for (int i = 0; i < RES_RECORD_WORDS; ++i) res[first + RES_RECORD_WORDS - 1 - i] = lsf[i];
}
