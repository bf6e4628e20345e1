// Sieve-prime count, tiny_soe and the building of pinfo and rowinfo.
#include "sieve/sieve_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/check.h"
#include "sieve/sieve_layout.h"

using namespace sieve_layout;

int32_t sieve_auto_count(int32_t stage_bit_max, uint32_t exponent) {
  if (stage_bit_max <= 89) return 90000;
  if (stage_bit_max <= 120) {
    if (exponent <= 40) return 200000;
    if (exponent <= 48) return 210000;
    if (exponent <= 54) return 240000;
    if (exponent <= 63) return 270000;
    return 300000;
  }
  if (stage_bit_max <= 152) return exponent <= 80 ? 600000 : 650000;
  return 810000;
}

int sieve_rows_admissible(uint32_t rows) {
  const uint32_t r = rows;
  if (!(r <= 1 || (std::min(r, 25u) - 1) % 3 == 0)) return 0;  // rows 1..24, three at a time
  if (r == 26) return 0;                                          // rows 25 and 26 go together
  if (!(r <= 26 || (std::min(r, 48u) - 26) % 3 == 1)) return 0;  // packed14: full row + groups of 3
  if (!(r <= 48 || std::min(r, 317u) % 4 == 1)) return 0;         // packed12: full row + groups of 4
  if (!(r <= 317 || (r - 317) % 4 == 1)) return 0;                // packed8: full row + groups of 4
  return 1;
}

void sieve_adjust_count(int32_t* sieve_primes, uint32_t* rows) {
  // Round down to a whole row (toward minus infinity), never below the 54
  // primes that precede the rows.
  const int64_t above = static_cast<int64_t>(*sieve_primes) - ROW_START_INDEX;
  const int64_t whole_rows = above >= 0 ? above / PRIMES_PER_ROW : 0;
  uint32_t r = static_cast<uint32_t>(whole_rows);
  while (!sieve_rows_admissible(r)) ++r;  // at most three steps
  *rows = r;
  *sieve_primes = static_cast<int32_t>(ROW_START_INDEX + PRIMES_PER_ROW * r);
}

uint32_t pinfo_upload_bytes(uint32_t rows) {
  uint32_t u = PINFO_HEAD_BYTES + HALF_WORD_ROW_BYTES * std::min(rows, HALF_WORD_ROWS);
  if (rows >= PACKED14_FIRST_ROW + 1)  // row 25 and the packed14 block
    u += FULL_ROW_BYTES + FULL_ROW_BYTES + PACKED_ROW_BYTES * (std::min(rows, PACKED12_FIRST_ROW) - 27);
  if (rows >= PACKED12_FIRST_ROW + 1)
    u += FULL_ROW_BYTES + PACKED_ROW_BYTES * (std::min(rows, PACKED8_FIRST_ROW) - 49);
  if (rows >= PACKED8_FIRST_ROW + 1) u += FULL_ROW_BYTES + PACKED_ROW_BYTES * (rows - 318);
  return u;
}

uint32_t rowinfo_bytes(int32_t sieve_primes) {
  return static_cast<uint32_t>(sieve_primes) * 8u + ROWINFO_HEADER_BYTES;
}

uint32_t prime_reciprocal(uint32_t p) { return 0xffffffffu / p + 1u; }

uint32_t rounded_reciprocal(uint32_t p) {
  return static_cast<uint32_t>(4294967296.0 / static_cast<double>(p) - 0.5);
}

void tiny_soe(uint32_t count, uint32_t* out) {
  if (count == 0) return;
  // flag i stands for the odd number 2i+1
  const uint32_t flag_count = count * 40u / 2u;
  unsigned char* flags = static_cast<unsigned char*>(std::malloc(flag_count));
  if (flags == nullptr) {
    std::printf("error allocating tiny_soe flags\n");
    std::exit(1);
  }
  std::memset(flags, 1, flag_count);
  out[0] = 2;
  uint32_t found = 1;
  const uint32_t limit = static_cast<uint32_t>(std::sqrt(static_cast<double>(count * 40u)));

  // Strike with every prime below 2*limit, which is well past the square root
  // of the flagged range; everything left standing is prime.
  uint32_t i = 1;
  for (; i < limit; ++i) {
    if (!flags[i]) continue;
    const uint32_t b = 2 * i + 1;
    for (uint32_t m = i + b; m < flag_count; m += b) flags[m] = 0;
    if (found < count) out[found++] = b;
  }
  for (; found < count && i < flag_count; ++i)
    if (flags[i]) out[found++] = 2 * i + 1;
  std::free(flags);
}

namespace {

void put_word(unsigned char* pinfo, uint32_t byte, uint32_t value) { std::memcpy(pinfo + byte, &value, 4); }

struct packed_kind {
  uint32_t shift;
  uint32_t group;       // rows coded against one base
  uint32_t step_limit;  // largest reciprocal_step the word can hold
  uint32_t (*reciprocal)(uint32_t);
};

constexpr packed_kind PACKED14{PACKED14_SHIFT, PACKED14_GROUP, PACKED14_STEP_LIMIT, prime_reciprocal};
constexpr packed_kind PACKED12{PACKED12_SHIFT, PACKED12_GROUP, PACKED12_STEP_LIMIT, rounded_reciprocal};
constexpr packed_kind PACKED8{PACKED8_SHIFT, PACKED8_GROUP, PACKED8_STEP_LIMIT, rounded_reciprocal};

// Writes rows in order from byte 1024 of pinfo, each with its rowinfo entries.
struct row_writer {
  const uint32_t* primes;
  unsigned char* pinfo;
  int32_t* rowinfo;
  uint32_t offset = PINFO_HEAD_BYTES;
  int bad_compress = 0;

  void describe(uint32_t row, uint32_t first_prime, uint32_t per_thread, uint32_t mask) {
    rowinfo[ROW_OFFSET + row] = static_cast<int32_t>(offset);
    rowinfo[ROW_FIRST_PRIME + row] = static_cast<int32_t>(first_prime);
    rowinfo[ROW_PRIMES_PER_THREAD + row] = static_cast<int32_t>(per_thread);
    rowinfo[ROW_MASK + row] = static_cast<int32_t>(mask);
  }

  // Word j: p << 16 (bit_to_clear below it); word 256+j: prime_reciprocal(p).
  void half_word_row(uint32_t row) {
    const uint32_t first = ROW_START_INDEX + PRIMES_PER_ROW * row;
    describe(row, first, 1, HALF_WORD_MASK);
    for (uint32_t j = 0; j < PRIMES_PER_ROW; ++j) {
      const uint32_t p = primes[first + j];
      put_word(pinfo, offset + 4 * j, p << 16);
      put_word(pinfo, offset + 1024 + 4 * j, prime_reciprocal(p));
    }
    offset += HALF_WORD_ROW_BYTES;
  }

  // Word j: 0 (the whole word is bit_to_clear); 256+j: reciprocal; 512+j: p.
  // Thread j's prime is first + j*per_thread.
  void full_row(uint32_t row, uint32_t first, uint32_t per_thread, uint32_t (*reciprocal)(uint32_t)) {
    describe(row, first, per_thread, 0);
    for (uint32_t j = 0; j < PRIMES_PER_ROW; ++j) {
      const uint32_t p = primes[first + j * per_thread];
      put_word(pinfo, offset + 4 * j, 0);
      put_word(pinfo, offset + 1024 + 4 * j, reciprocal(p));
      put_word(pinfo, offset + 2048 + 4 * j, p);
    }
    offset += FULL_ROW_BYTES;
  }

  // A packed block of rows first_row..end_row-1: thread j owns the n
  // consecutive primes g0 + j*n + c, c = 0..n-1, one in each row. Row c = 0 is
  // a full row; the later rows go in groups, each prime coded against the
  // same thread's prime in the row just before its group.
  void packed_block(const packed_kind& kind, uint32_t first_row, uint32_t end_row) {
    const uint32_t n = end_row - first_row;
    const uint32_t g0 = ROW_START_INDEX + PRIMES_PER_ROW * first_row;
    full_row(first_row, g0, n, kind.reciprocal);
    for (uint32_t c = 1; c < n; ++c) {
      describe(first_row + c, g0 + c, n, packed_mask(kind.shift));
      const uint32_t base_c = (c - 1) / kind.group * kind.group;
      for (uint32_t j = 0; j < PRIMES_PER_ROW; ++j) {
        const uint32_t b = primes[g0 + j * n + base_c];
        const uint32_t p = primes[g0 + j * n + c];
        const uint32_t half_gap = (p - b) >> 1;
        const uint32_t step = kind.reciprocal(b) - kind.reciprocal(p);
        if (half_gap > HALF_GAP_LIMIT || step > kind.step_limit) {
          std::printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(half_gap),
                      static_cast<int>(step));
          ++bad_compress;
        }
        put_word(pinfo, offset + 4 * j, ((step << HALF_GAP_BITS) + half_gap) << kind.shift);
      }
      offset += PACKED_ROW_BYTES;
    }
  }
};

}  // namespace

int sieve_fill_tables(const uint32_t* primes, int32_t sieve_primes, uint32_t rows, unsigned char* pinfo,
                      int32_t* rowinfo) {
  row_writer w{primes, pinfo, rowinfo};
  const uint32_t half_rows = std::min(rows, HALF_WORD_ROWS);
  for (uint32_t r = 0; r < half_rows; ++r) w.half_word_row(r);
  if (rows >= PACKED14_FIRST_ROW + 1) {
    w.full_row(HALF_WORD_ROWS, ROW_START_INDEX + PRIMES_PER_ROW * HALF_WORD_ROWS, 1, prime_reciprocal);
    w.packed_block(PACKED14, PACKED14_FIRST_ROW, std::min(rows, PACKED12_FIRST_ROW));
  }
  if (rows >= PACKED12_FIRST_ROW + 1) w.packed_block(PACKED12, PACKED12_FIRST_ROW, std::min(rows, PACKED8_FIRST_ROW));
  if (rows >= PACKED8_FIRST_ROW + 1) w.packed_block(PACKED8, PACKED8_FIRST_ROW, rows);
  ZORV_CHECK(w.offset == pinfo_upload_bytes(rows));

  for (int32_t i = FIRST_SIEVE_INDEX; i < sieve_primes; ++i)
    rowinfo[PRIME_PAIRS + 2 * i] = static_cast<int32_t>(primes[i]);
  return w.bad_compress;
}

void sieve_make_host_tables(int32_t sieve_primes, uint32_t rows, sieve_host_tables* t) {
  const uint32_t count = static_cast<uint32_t>(sieve_primes);
  t->primes = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
  if (t->primes == nullptr) {
    std::printf("error in malloc primes\n");
    std::exit(1);
  }
  tiny_soe(count, t->primes);

  // 12 bytes per prime covers every row kind, but not the 1024-byte head of a
  // table without rows. The host leaves the head and the device-owned bits
  // zero.
  t->pinfo_upload = pinfo_upload_bytes(rows);
  t->pinfo_bytes = std::max<std::size_t>(12u * count, t->pinfo_upload);
  t->pinfo = static_cast<unsigned char*>(std::calloc(t->pinfo_bytes, 1));
  if (t->pinfo == nullptr) {
    std::printf("error in malloc pinfo\n");
    std::exit(1);
  }
  t->rowinfo_bytes = rowinfo_bytes(sieve_primes);
  t->rowinfo = static_cast<int32_t*>(std::calloc(t->rowinfo_bytes, 1));
  if (t->rowinfo == nullptr) {
    std::printf("error in malloc rowinfo\n");
    std::exit(1);
  }
  sieve_fill_tables(t->primes, sieve_primes, rows, t->pinfo, t->rowinfo);
}

void sieve_free_host_tables(sieve_host_tables* t) {
  std::free(t->primes);
  std::free(t->pinfo);
  std::free(t->rowinfo);
  *t = sieve_host_tables{};
}
