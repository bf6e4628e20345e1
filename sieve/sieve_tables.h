// The sieve's host tables: how many sieve primes there are, the primes
// themselves, and the device tables `pinfo` and `rowinfo` built from them in
// the byte layout of sieve_layout.h. Plain host code; sieve_build_tables
// (sieve.h) uploads the result and frees it.
#pragma once

#include <cstddef>
#include <cstdint>

// The automatic sieve-prime count for bit level stage_bit_max and exponent
// (both kinds alike), before its adjustment.
int32_t sieve_auto_count(int32_t stage_bit_max, uint32_t exponent);

// 1 when a table of `rows` rows fills the segment sieve's fixed units of rows
// exactly: 0, 1, 4, 7, ..., 25, 27, 30, ..., 48, 49, 53, ..., 317, 318, 322, ...
int sieve_rows_admissible(uint32_t rows);

// Rounds *sieve_primes down to 54 + 256*R and then up to the next admissible
// row count R; stores the count in *sieve_primes and R in *rows. Any count
// below 54 gives 54 and R = 0.
void sieve_adjust_count(int32_t* sieve_primes, uint32_t* rows);

// Bytes of pinfo the device gets for R rows: the head and every row, U(R).
uint32_t pinfo_upload_bytes(uint32_t rows);
// Bytes of rowinfo: the four per-row arrays and a pair of integers per prime.
uint32_t rowinfo_bytes(int32_t sieve_primes);

// 2^32/p rounded up: floor((2^32-1)/p) + 1 (p odd).
uint32_t prime_reciprocal(uint32_t p);
// floor(2^32/p - 0.5) in double precision: one below 2^32/p rounded to nearest.
uint32_t rounded_reciprocal(uint32_t p);

// The first `count` primes in ascending order into out (count >= 54).
// Prints "error allocating tiny_soe flags" and ends the process with code 1
// when its flags can't be allocated.
void tiny_soe(uint32_t count, uint32_t* out);

// Writes the rows of pinfo (from byte 1024; the head is left alone) and all of
// rowinfo that the host owns: the four per-row arrays for rows 0..rows-1 and
// p of every prime pair 5..sieve_primes-1. primes holds sieve_primes = 54 +
// 256*rows ascending odd numbers (from index 54 on); pinfo has room for
// pinfo_upload_bytes(rows), rowinfo for rowinfo_bytes(sieve_primes). A packed
// field beyond its limit prints "Bad compress: p, half_gap, reciprocal_step"
// and the word is kept as computed. Returns the number of such lines.
int sieve_fill_tables(const uint32_t* primes, int32_t sieve_primes, uint32_t rows, unsigned char* pinfo,
                      int32_t* rowinfo);

// The three host tables of one build.
struct sieve_host_tables {
  uint32_t* primes = nullptr;       // sieve_primes entries
  unsigned char* pinfo = nullptr;   // pinfo_bytes, of which pinfo_upload bytes go to the device
  int32_t* rowinfo = nullptr;       // rowinfo_bytes, all uploaded
  std::size_t pinfo_bytes = 0;
  std::size_t pinfo_upload = 0;
  std::size_t rowinfo_bytes = 0;
};

// Allocates and fills the tables for an adjusted count (sieve_primes = 54 +
// 256*rows). An allocation failure prints "error in malloc primes",
// "error in malloc pinfo" or "error in malloc rowinfo" and ends the process
// with code 1.
void sieve_make_host_tables(int32_t sieve_primes, uint32_t rows, sieve_host_tables* t);
void sieve_free_host_tables(sieve_host_tables* t);
