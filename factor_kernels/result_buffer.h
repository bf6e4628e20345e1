// The result buffer shared by the factor-test kernels and the host: 100
// unsigned 32-bit words (h_RES on the host, d_RES on the device). Multi-word
// numbers in it are six words, most significant word first.
#pragma once

#include <cstddef>

constexpr int RES_WORDS = 100;
constexpr size_t RES_BYTES = RES_WORDS * 4;          // 400
constexpr int RES_FACTOR_COUNT = 0;                  // factors found in the class
constexpr int RES_FACTOR_RECORDS = 10;               // records kept
constexpr int RES_RECORD_WORDS = 6;
constexpr int RES_COUNT_LIMIT = 10000;               // atomicInc limit of the count
constexpr int RES_VERIFY_FIRST = 80;                 // words 80..99: verify_record
constexpr int RES_VERIFY_WORDS = 20;
constexpr int RES_VERIFY_CANDIDATE = 84;             // words 84..89
constexpr int RES_VERIFY_RESIDUE = 94;               // words 94..99
constexpr int RES_READBACK_WORDS = 61;               // words 0..60: count and records

// First word of factor_record i (0..9).
constexpr int res_factor_record(int i) { return 1 + RES_RECORD_WORDS * i; }
