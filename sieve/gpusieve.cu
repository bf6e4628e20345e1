// Device unit gpusieve: the set-up kernels that keep each sieve prime's
// bit_to_clear, ClrSieve, and SegSieve, which sieves one chunk of a class.
//
// A chunk's bit j stands for k = chunk_first_k + 4620*j. For a sieve prime p
// the candidates of the chunk that p divides are the bits bit_to_clear + m*p:
// the candidate grows by bit_step (4620*2^e for k*2^e+1, 9240*M_p for
// 2k*M_p+1) from bit to bit, and bit_step is invertible modulo every sieve
// prime, so
//     bit_to_clear = (-candidate(chunk_first_k)) * step_inverse  mod p.
// The layout of pinfo and rowinfo is sieve/sieve_layout.h.
#include "device/kernel_lang.h"

#include "common/constants.h"
#include "device/int96.h"
#include "device/kernel_entry.h"
#include "sieve/gpusieve_kernels.h"
#include "sieve/sieve_layout.h"

// The CPU device walks the packed rows in vector registers: SSE2, and AVX2
// where the processor has it (not on Windows, whose stack need not keep the
// alignment of the vector registers' spills: 32-bit Windows not even SSE2's).
#if !defined(__CUDACC__) && defined(__SSE2__) && !(defined(_WIN32) && defined(__i386__))
#define ZORV_SIEVE_COLUMN_LANES 1
#include <emmintrin.h>
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#include <immintrin.h>
#define ZORV_SIEVE_WIDE_LANES 1
#endif
#endif

using namespace sieve_layout;

// Loops over the fixed words of a stretch or the rows of a pass are unrolled.
#if defined(__CUDACC__)
#define UNROLL _Pragma("unroll")
#else
#define UNROLL _Pragma("GCC unroll 16")
#endif

namespace {

// --- residues of the candidate form ---------------------------------------------

// 2^n mod p.
__device__ __forceinline__ unsigned pow2_mod(int n, unsigned p) {
  unsigned long long x = 1;
  while (n > 31) {
    x = (x << 32) % p;
    n -= 32;
  }
  if (n > 0) x <<= n;
  return static_cast<unsigned>(x % p);
}

// M_p mod q for M_p = TopWord * 2^(32*OnesWords) + (2^(32*OnesWords) - 1).
template <unsigned TopWord, int OnesWords>
__device__ __forceinline__ unsigned mersenne_mod(unsigned q) {
  unsigned long long m = TopWord % q;
  for (int i = 0; i < OnesWords; ++i) m = ((m << 32) + 0xffffffffu) % q;
  return static_cast<unsigned>(m);
}

// Candidates k*2^exponent + 1.
struct fermat_kind {
  static constexpr bool stride_form = true;  // 2^e is prime to every sieve prime
  int exponent;
  __device__ unsigned base(unsigned p) const { return pow2_mod(exponent, p); }  // 2^e mod p
  __device__ unsigned step(unsigned p) const {
    return static_cast<unsigned>(static_cast<unsigned long long>(base(p)) * unsigned{NUM_CLASSES} % p);
  }
};

// Candidates 2k*m + 1, m given modulo each prime: M_p (the double Mersenne
// kernels) or the exponent itself (the generic kernels).
template <class Multiplier>
struct twice_k_kind {
  static constexpr bool stride_form = Multiplier::prime_to_sieve_primes;
  Multiplier multiplier;
  __device__ unsigned step(unsigned p) const {
    return static_cast<unsigned>(static_cast<unsigned long long>(multiplier(p)) * (2u * NUM_CLASSES) % p);
  }
  __device__ unsigned candidate(unsigned a, unsigned p) const {
    return static_cast<unsigned>((2ull * a * multiplier(p) + 1u) % p);
  }
};

template <unsigned TopWord, int OnesWords>
struct mersenne_multiplier {
  // these M_p are primes far above every sieve prime
  static constexpr bool prime_to_sieve_primes = true;
  __device__ unsigned operator()(unsigned p) const { return mersenne_mod<TopWord, OnesWords>(p); }
};
struct exponent_multiplier {
  static constexpr bool prime_to_sieve_primes = false;
  unsigned exponent;
  __device__ unsigned operator()(unsigned p) const { return exponent % p; }
};

using m31_kind = twice_k_kind<mersenne_multiplier<0x7fffffffu, 0>>;
using m61_kind = twice_k_kind<mersenne_multiplier<0x1fffffffu, 1>>;
using m89_kind = twice_k_kind<mersenne_multiplier<0x01ffffffu, 2>>;
using m107_kind = twice_k_kind<mersenne_multiplier<0x000007ffu, 3>>;
using m127_kind = twice_k_kind<mersenne_multiplier<0x7fffffffu, 3>>;
using exponent_kind = twice_k_kind<exponent_multiplier>;

// s^-1 mod p by the extended Euclidean algorithm (0 < s < p, p prime).
__device__ __forceinline__ unsigned modular_inverse(unsigned s, unsigned p) {
  unsigned r0 = s, r1 = p;
  int c0 = 1, c1 = 0;
  while (r1 != 0) {
    const unsigned q = r0 / r1;
    const unsigned r2 = r0 - q * r1;
    r0 = r1;
    r1 = r2;
    const int c2 = static_cast<int>(static_cast<unsigned>(c0) - q * static_cast<unsigned>(c1));
    c0 = c1;
    c1 = c2;
  }
  if (c0 < 0) c0 += static_cast<int>(p);
  return static_cast<unsigned>(c0);
}

// --- where a prime's values live ----------------------------------------------

// Block 0 serves prime indices 5..53 (thread t takes index t); the other
// threads of block 0 hold no prime and get false (one unsigned test).
__device__ __forceinline__ bool compiled_in_index(unsigned* i) {
  *i = threadIdx.x;
  return threadIdx.x - FIRST_SIEVE_INDEX <= COMPILED_IN_PRIMES - 1;
}

__device__ __forceinline__ unsigned prime_of(const int* rowinfo, unsigned i) {
  return static_cast<unsigned>(rowinfo[PRIME_PAIRS + 2 * i]);
}

// The prime of this thread in row blockIdx.x - 1 and its word of the row.
struct row_slot {
  unsigned index;   // prime index
  unsigned* word;   // word t of the row: host bits under mask, bit_to_clear below
  unsigned mask;
};

__device__ __forceinline__ row_slot row_slot_of(const int* rowinfo, unsigned char* pinfo) {
  const unsigned r = blockIdx.x - 1;
  const int offset = rowinfo[ROW_OFFSET + r];
  const unsigned first = static_cast<unsigned>(rowinfo[ROW_FIRST_PRIME + r]);
  const unsigned per_thread = static_cast<unsigned>(rowinfo[ROW_PRIMES_PER_THREAD + r]);
  row_slot s;
  s.index = first + per_thread * threadIdx.x;
  s.word = reinterpret_cast<unsigned*>(pinfo + static_cast<long long>(offset)) + threadIdx.x;
  s.mask = static_cast<unsigned>(rowinfo[ROW_MASK + r]);
  return s;
}

__device__ __forceinline__ void store_row_bit_to_clear(const row_slot& s, unsigned bit_to_clear) {
  *s.word = (*s.word & s.mask) + bit_to_clear;
}

__device__ __forceinline__ unsigned short* head_bit_to_clear(unsigned char* pinfo, unsigned i) {
  return reinterpret_cast<unsigned short*>(pinfo) + i;
}

// --- the three set-up operations, for any kind --------------------------------

template <class Kind>
__device__ __forceinline__ void calc_modular_inverses(const Kind& kind, int* rowinfo) {
  unsigned i;
  if (blockIdx.x == 0) {
    if (!compiled_in_index(&i)) return;
  } else {
    // The rows hold exactly 256 primes each from index 54 on.
    i = ROW_START_INDEX + PRIMES_PER_ROW * (blockIdx.x - 1) + threadIdx.x;
  }
  const unsigned p = prime_of(rowinfo, i);
  rowinfo[PRIME_PAIRS + 2 * i + 1] = static_cast<int>(modular_inverse(kind.step(p), p));
}

// p^-1 mod 4620 for every residue p mod 4620 that is prime to 4620 (0 for the
// others, which no sieve prime has).
struct stride_inverse_table {
  unsigned short of[NUM_CLASSES];
};

constexpr stride_inverse_table make_stride_inverse_table() {
  stride_inverse_table t{};
  for (int r = 1; r < static_cast<int>(NUM_CLASSES); ++r) {
    // extended Euclid on (r, 4620)
    int r0 = r, r1 = static_cast<int>(NUM_CLASSES), c0 = 1, c1 = 0;
    while (r1 != 0) {
      const int q = r0 / r1, r2 = r0 - q * r1, c2 = c0 - q * c1;
      r0 = r1, r1 = r2, c0 = c1, c1 = c2;
    }
    if (r0 == 1) t.of[r] = static_cast<unsigned short>(c0 < 0 ? c0 + static_cast<int>(NUM_CLASSES) : c0);
  }
  return t;
}

// In global memory, not constant memory: the threads of a warp read it at
// different places.
__device__ const stride_inverse_table STRIDE_INVERSES = make_stride_inverse_table();

// a * 4620^-1 mod p, for 0 <= a < p and p prime to 4620: the one x in [0, p)
// with 4620*x = a + p*t, where t = -a * p^-1 mod 4620. Only divisions by the
// constant 4620, which compile to multiplications.
__device__ __forceinline__ unsigned over_stride(unsigned a, unsigned p) {
  const unsigned p_inverse = STRIDE_INVERSES.of[p % NUM_CLASSES];
  const unsigned t = (NUM_CLASSES - a % NUM_CLASSES) * p_inverse % NUM_CLASSES;
  return static_cast<unsigned>((a + static_cast<unsigned long long>(p) * t) / NUM_CLASSES);
}

// The first bit p clears: bit_to_clear = -candidate(k) * step_inverse mod p.
// Every kind's candidate is a*c + 1 for a = k mod p with a step of
// 4620*c, so that expands to -(a * 4620^-1 + step_inverse) mod p: one
// division by p a prime, the same value as the product of the definition.
// The generic kind's multiplier can be 0 mod p (then step_inverse is not an
// inverse), so it keeps the product.
template <class Kind>
__device__ __forceinline__ unsigned first_bit_to_clear(const Kind& kind, unsigned long long k, const int* rowinfo,
                                                       unsigned i) {
  const unsigned p = prime_of(rowinfo, i);
  const unsigned inverse = static_cast<unsigned>(rowinfo[PRIME_PAIRS + 2 * i + 1]);
  const unsigned a = static_cast<unsigned>(k % p);
  if constexpr (Kind::stride_form) {
    unsigned s = over_stride(a, p) + inverse;
    if (s >= p) s -= p;
    return s == 0 ? 0 : p - s;
  } else {
    const unsigned c = kind.candidate(a, p);
    return static_cast<unsigned>(static_cast<unsigned long long>(p - c) * inverse % p);
  }
}

// (j - advance_bits) mod p, for j in [0, p) and advance_bits >= 0.
__device__ __forceinline__ unsigned advanced(unsigned j, unsigned p, int advance_bits) {
  const int d = -advance_bits % static_cast<int>(p);  // truncating: in (-p, 0]
  int n = static_cast<int>(j) + d;
  if (n < 0) n += static_cast<int>(p);
  return static_cast<unsigned>(n);
}

#if defined(__CUDACC__)
// One thread a prime: thread t of block 0 takes prime index t, thread t of
// block r+1 its prime of row r.
template <class Kind>
__device__ __forceinline__ void calc_bit_to_clear(const Kind& kind, int96 class_first_k, int* rowinfo,
                                                  unsigned char* pinfo) {
  const unsigned long long k = class_first_k.lo + (static_cast<unsigned long long>(class_first_k.mid) << 32);
  if (blockIdx.x == 0) {
    unsigned i;
    if (!compiled_in_index(&i)) return;
    *head_bit_to_clear(pinfo, i) = static_cast<unsigned short>(first_bit_to_clear(kind, k, rowinfo, i));
  } else {
    const row_slot s = row_slot_of(rowinfo, pinfo);
    store_row_bit_to_clear(s, first_bit_to_clear(kind, k, rowinfo, s.index));
  }
}

__device__ __forceinline__ void advance_bit_to_clear(int advance_bits, const int* rowinfo, unsigned char* pinfo) {
  if (blockIdx.x == 0) {
    unsigned i;
    if (!compiled_in_index(&i)) return;
    unsigned short* j = head_bit_to_clear(pinfo, i);
    *j = static_cast<unsigned short>(advanced(*j, prime_of(rowinfo, i), advance_bits));
  } else {
    const row_slot s = row_slot_of(rowinfo, pinfo);
    const unsigned j = *s.word & ~s.mask;
    store_row_bit_to_clear(s, advanced(j, prime_of(rowinfo, s.index), advance_bits));
  }
}
#else
// On the CPU device a block's threads run one after the other and these two
// kernels have no barrier: thread 0 serves every prime of its block in one
// loop, with the block's row read once, and the other threads return at once.
// The driver launches the kernels there with one thread a block, so that no
// thread runs only to return (sieve_driver.cpp); 256 threads give the same
// values.

// Runs f(i) for the prime indices 5..53 of block 0.
template <class F>
__device__ __forceinline__ void for_compiled_in_primes(F f) {
  for (unsigned i = FIRST_SIEVE_INDEX; i < ROW_START_INDEX; ++i) f(i);
}

// The pairs of a row lie per_thread pairs apart in rowinfo: in the packed
// blocks a page or more, where the hardware prefetcher does not follow and
// every prime would wait for its pair. The loop asks for the pair of the slot
// PAIR_PREFETCH_AHEAD slots on.
constexpr unsigned PAIR_PREFETCH_AHEAD = 16;

// Runs f(i, word, mask) for the 256 slots of row blockIdx.x - 1: slot t's
// prime index i and its word of the row, whose bits under the mask the host
// owns.
template <class F>
__device__ __forceinline__ void for_row_primes(const int* rowinfo, unsigned char* pinfo, F f) {
  const unsigned r = blockIdx.x - 1;
  const unsigned first = static_cast<unsigned>(rowinfo[ROW_FIRST_PRIME + r]);
  const unsigned per_thread = static_cast<unsigned>(rowinfo[ROW_PRIMES_PER_THREAD + r]);
  const unsigned mask = static_cast<unsigned>(rowinfo[ROW_MASK + r]);
  unsigned* const words = reinterpret_cast<unsigned*>(pinfo + static_cast<long long>(rowinfo[ROW_OFFSET + r]));
  for (unsigned t = 0; t < PRIMES_PER_ROW; ++t) {
    if (t + PAIR_PREFETCH_AHEAD < PRIMES_PER_ROW)
      __builtin_prefetch(rowinfo + PRIME_PAIRS + 2 * (first + per_thread * (t + PAIR_PREFETCH_AHEAD)));
    f(first + per_thread * t, words + t, mask);
  }
}

template <class Kind>
__device__ __forceinline__ void calc_bit_to_clear(const Kind& kind, int96 class_first_k, int* rowinfo,
                                                  unsigned char* pinfo) {
  if (threadIdx.x != 0) return;
  const unsigned long long k = class_first_k.lo + (static_cast<unsigned long long>(class_first_k.mid) << 32);
  if (blockIdx.x == 0) {
    for_compiled_in_primes([&](unsigned i) {
      *head_bit_to_clear(pinfo, i) = static_cast<unsigned short>(first_bit_to_clear(kind, k, rowinfo, i));
    });
  } else {
    for_row_primes(rowinfo, pinfo, [&](unsigned i, unsigned* word, unsigned mask) {
      *word = (*word & mask) + first_bit_to_clear(kind, k, rowinfo, i);
    });
  }
}

__device__ __forceinline__ void advance_bit_to_clear(int advance_bits, const int* rowinfo, unsigned char* pinfo) {
  if (threadIdx.x != 0) return;
  if (blockIdx.x == 0) {
    for_compiled_in_primes([&](unsigned i) {
      unsigned short* j = head_bit_to_clear(pinfo, i);
      *j = static_cast<unsigned short>(advanced(*j, prime_of(rowinfo, i), advance_bits));
    });
  } else {
    for_row_primes(rowinfo, pinfo, [&](unsigned i, unsigned* word, unsigned mask) {
      const unsigned w = *word;
      *word = (w & mask) + advanced(w & ~mask, prime_of(rowinfo, i), advance_bits);
    });
  }
}
#endif

}  // namespace

// --- the set-up kernels ------------------------------------------------------------

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesFermat(int exponent, int* rowinfo) {
  calc_modular_inverses(fermat_kind{exponent}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesFermat, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesM31(int* rowinfo) {
  calc_modular_inverses(m31_kind{}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesM31, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesM61(int* rowinfo) {
  calc_modular_inverses(m61_kind{}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesM61, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesM89(int* rowinfo) {
  calc_modular_inverses(m89_kind{}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesM89, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesM107(int* rowinfo) {
  calc_modular_inverses(m107_kind{}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesM107, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInversesM127(int* rowinfo) {
  calc_modular_inverses(m127_kind{}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInversesM127, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcModularInverses(int exponent, int* rowinfo) {
  calc_modular_inverses(exponent_kind{exponent_multiplier{static_cast<unsigned>(exponent)}}, rowinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcModularInverses, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearFermat(int exponent, int96 class_first_k, int* rowinfo,
                                                            unsigned char* pinfo) {
  calc_bit_to_clear(fermat_kind{exponent}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearFermat, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearM31(int96 class_first_k, int* rowinfo, unsigned char* pinfo) {
  calc_bit_to_clear(m31_kind{}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearM31, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearM61(int96 class_first_k, int* rowinfo, unsigned char* pinfo) {
  calc_bit_to_clear(m61_kind{}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearM61, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearM89(int96 class_first_k, int* rowinfo, unsigned char* pinfo) {
  calc_bit_to_clear(m89_kind{}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearM89, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearM107(int96 class_first_k, int* rowinfo, unsigned char* pinfo) {
  calc_bit_to_clear(m107_kind{}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearM107, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClearM127(int96 class_first_k, int* rowinfo, unsigned char* pinfo) {
  calc_bit_to_clear(m127_kind{}, class_first_k, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClearM127, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) CalcBitToClear(int exponent, int96 class_first_k, int* rowinfo,
                                                      unsigned char* pinfo) {
  calc_bit_to_clear(exponent_kind{exponent_multiplier{static_cast<unsigned>(exponent)}}, class_first_k, rowinfo,
                    pinfo);
}
ZORV_DEFINE_KERNEL_ID(CalcBitToClear, 0);

__global__ void __launch_bounds__(THREADS_PER_BLOCK) AdvanceBitToClear(int advance_bits, int* rowinfo, unsigned char* pinfo) {
  advance_bit_to_clear(advance_bits, rowinfo, pinfo);
}
ZORV_DEFINE_KERNEL_ID(AdvanceBitToClear, 0);

// Clears bits [clear_from, 32*(clear_to div 32)): whole words from the top
// down, 256 apart per thread, and the bits from clear_from up in the first
// word.
__global__ void ClrSieve(unsigned int* candidate_bits, int clear_from, int clear_to) {
  const int first = clear_from >> 5;
  const int last = (clear_to >> 5) - 1;
  int w = last - static_cast<int>(threadIdx.x);
  for (; w > first; w -= static_cast<int>(THREADS_PER_BLOCK)) candidate_bits[w] = 0;
  if (w == first) candidate_bits[first] &= (1u << (clear_from & 31)) - 1u;
}
ZORV_DEFINE_KERNEL_ID(ClrSieve, 0);

// --- SegSieve ------------------------------------------------------------------------
//
// Block b sieves the segment of chunk bits 65536*b .. 65536*b + 65535 in shared
// memory (a 1 marks a candidate that a sieve prime divides) and writes its
// complement. Phase 1: the compiled-in primes 13..251, each thread on its own
// 256-bit stretch. Phase 2: the primes of the pinfo rows, in fixed units of
// rows. Phase 3: write-out.

namespace {

// First hit x mod p with the rounded-up reciprocal rcp = ceil(2^32/p): exact
// for every negative x above -2^27 and every x from 0 to 65535. For p above
// 65536 a larger x can come out as x - p < 0, a hit outside the segment.
__device__ __forceinline__ int corrected_residue(int x, unsigned p, unsigned rcp) {
  const int q = __mulhi(x, static_cast<int>(rcp));
  int r = static_cast<int>(static_cast<unsigned>(x) - static_cast<unsigned>(q) * p);
  if (r - static_cast<int>(p) >= 0) r -= static_cast<int>(p);
  return r;
}

// The same with rounded_reciprocal and no correction: exact for 0 <= x < p;
// for negative x the quotient may come out one too large and r negative, which
// happens only for hits far beyond the segment. Callers test r as unsigned.
__device__ __forceinline__ int uncorrected_residue(int x, unsigned p, unsigned frcp) {
  const int q = __mulhi(x, static_cast<int>(frcp));
  return static_cast<int>(static_cast<unsigned>(x) - static_cast<unsigned>(q) * p);
}

// --- phase 1: primes 13..251 ----------------------------------------------------

constexpr unsigned STRETCH_WORDS = 8;  // 256 bits per thread

// Bits 0, p and 2p, those below 32.
constexpr unsigned pattern_of(unsigned p) {
  unsigned v = 0;
  for (unsigned bit = 0; bit < 32; bit += p) v |= 1u << bit;
  return v;
}
template <unsigned P>
struct small_prime_pattern {
  static constexpr unsigned value = pattern_of(P);
};
static_assert(small_prime_pattern<13>::value == 0x04002001u && small_prime_pattern<17>::value == 0x00020001u &&
                  small_prime_pattern<19>::value == 0x00080001u && small_prime_pattern<23>::value == 0x00800001u &&
                  small_prime_pattern<29>::value == 0x20000001u && small_prime_pattern<31>::value == 0x80000001u,
              "small prime patterns");

template <unsigned P>
struct compiled_in_reciprocal {
  static constexpr unsigned value = 0xffffffffu / P + 1u;
};
static_assert(compiled_in_reciprocal<13>::value == 0x13b13b14u && compiled_in_reciprocal<17>::value == 0x0f0f0f10u &&
                  compiled_in_reciprocal<19>::value == 0x0d79435fu &&
                  compiled_in_reciprocal<251>::value == 0x01051980u,
              "compiled-in reciprocals");

// p < 32: word w gets the pattern shifted to the word's first hit.
template <unsigned P>
__device__ __forceinline__ void mark_pattern_prime(unsigned (&marks)[STRETCH_WORDS], unsigned bit_to_clear,
                                                   int stretch_start) {
  int o = corrected_residue(static_cast<int>(bit_to_clear) - stretch_start, P, compiled_in_reciprocal<P>::value);
  constexpr int word_step = 32 % P;
  UNROLL
  for (unsigned w = 0; w < STRETCH_WORDS; ++w) {
    marks[w] |= small_prime_pattern<P>::value << o;
    o -= word_step;
    if (o < 0) o += static_cast<int>(P);
  }
}

// p > Unit: at most one hit in each Unit-bit unit of the stretch.
template <unsigned Unit, unsigned P>
__device__ __forceinline__ void mark_unit_prime(unsigned (&marks)[STRETCH_WORDS], unsigned bit_to_clear,
                                                int stretch_start) {
  static_assert(P > Unit && Unit % 32 == 0 && 256 % Unit == 0, "one hit per unit at most");
  constexpr unsigned unit_words = Unit / 32;
  int o = corrected_residue(static_cast<int>(bit_to_clear) - stretch_start, P, compiled_in_reciprocal<P>::value);
  UNROLL
  for (unsigned n = 0; n < 256 / Unit; ++n) {
    if (o < static_cast<int>(Unit)) {
      const unsigned bit = 1u << (o & 31);
      const unsigned word = static_cast<unsigned>(o) >> 5;
      UNROLL
      for (unsigned k = 0; k < unit_words; ++k) marks[n * unit_words + k] |= word == k ? bit : 0u;
    }
    o -= static_cast<int>(Unit);
    if (o < 0) o += static_cast<int>(P);
  }
}

// A group of consecutive compiled-in primes from prime index FirstIndex on.
template <unsigned FirstIndex, unsigned... P>
__device__ __forceinline__ void mark_pattern_group(unsigned (&marks)[STRETCH_WORDS], const unsigned short* head,
                                                   int stretch_start) {
  unsigned i = FirstIndex;
  (mark_pattern_prime<P>(marks, head[i++], stretch_start), ...);
}

template <unsigned Unit, unsigned FirstIndex, unsigned... P>
__device__ __forceinline__ void mark_unit_group(unsigned (&marks)[STRETCH_WORDS], const unsigned short* head,
                                                int stretch_start) {
  unsigned i = FirstIndex;
  (mark_unit_prime<Unit, P>(marks, head[i++], stretch_start), ...);
}

__device__ __forceinline__ void clear_marks(unsigned (&marks)[STRETCH_WORDS]) {
  UNROLL
  for (unsigned w = 0; w < STRETCH_WORDS; ++w) marks[w] = 0;
}

__device__ __forceinline__ void store_marks(unsigned* stretch, const unsigned (&marks)[STRETCH_WORDS]) {
  UNROLL
  for (unsigned w = 0; w < STRETCH_WORDS; ++w) stretch[w] = marks[w];
}

__device__ __forceinline__ void merge_marks(unsigned* stretch, const unsigned (&marks)[STRETCH_WORDS]) {
  UNROLL
  for (unsigned w = 0; w < STRETCH_WORDS; ++w) stretch[w] |= marks[w];
}

// The thread's stretch gets every hit of the 49 primes, group by group; the
// first group's store also initialises the stretch.
__device__ __forceinline__ void mark_compiled_in_primes(unsigned* stretch, const unsigned short* head,
                                                        int stretch_start) {
  unsigned marks[STRETCH_WORDS];
  clear_marks(marks);
  mark_pattern_group<5, 13, 17, 19, 23, 29, 31>(marks, head, stretch_start);
  store_marks(stretch, marks);

  clear_marks(marks);
  mark_unit_group<32, 11, 37, 41, 43, 47, 53, 59, 61>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<64, 18, 67, 71, 73, 79, 83, 89, 97>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<64, 25, 101, 103, 107, 109, 113, 127>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<128, 31, 131, 137, 139, 149, 151, 157>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<128, 37, 163, 167, 173, 179, 181, 191>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<128, 43, 193, 197, 199, 211, 223, 227>(marks, head, stretch_start);
  merge_marks(stretch, marks);
  clear_marks(marks);
  mark_unit_group<128, 49, 229, 233, 239, 241, 251>(marks, head, stretch_start);
  merge_marks(stretch, marks);
}

// --- phase 2: the pinfo rows -------------------------------------------------------

// Marks bit v: the dense rows store a byte only when its bit was still clear.
// On the CPU device, where no two threads of a block run at once, the store
// is unconditional: the same bits, without a branch that half of the hits
// take.
__device__ __forceinline__ void test_and_set(unsigned char* segment, unsigned byte, unsigned char mask) {
#if defined(__CUDACC__)
  const unsigned char b = segment[byte];
  if (!(b & mask)) segment[byte] = static_cast<unsigned char>(b | mask);
#else
  segment[byte] = static_cast<unsigned char>(segment[byte] | mask);
#endif
}

__device__ __forceinline__ void set_bit(unsigned char* segment, unsigned v) {
  segment[v >> 3] = static_cast<unsigned char>(segment[v >> 3] | (1u << (v & 7)));
}

__device__ __forceinline__ const unsigned* row_words(const unsigned char* row) {
  return reinterpret_cast<const unsigned*>(row);
}

// Row 0 (primes 257..2053, up to 256 hits each): eight threads share a prime
// and each steps through the segment by 8p bits with one mask.
__device__ __forceinline__ void sieve_row_0(unsigned char* segment, const unsigned char* row, int segment_start,
                                            unsigned t) {
  const unsigned* words = row_words(row);
  for (unsigned m = 0; m < 8; ++m) {
    const unsigned w = 32 * m + (t >> 3);
    const unsigned word = words[w];
    const unsigned p = word >> 16;
    const int r = corrected_residue(static_cast<int>(word & 0xffffu) - segment_start, p, words[256 + w]);
    const unsigned v = static_cast<unsigned>(r) + (t & 7) * p;
    const unsigned char mask = static_cast<unsigned char>(1u << (v & 7));
    for (unsigned byte = v >> 3; byte < SIEVE_SEGMENT_BYTES; byte += p) test_and_set(segment, byte, mask);
  }
}

// Three half-word rows (primes up to 64513): every hit of each.
__device__ __forceinline__ void sieve_half_word_rows(unsigned char* segment, const unsigned char* rows,
                                                     int segment_start, unsigned t) {
  unsigned word[3], rcp[3];
  UNROLL
  for (unsigned c = 0; c < 3; ++c) {
    word[c] = row_words(rows + c * HALF_WORD_ROW_BYTES)[t];
    rcp[c] = row_words(rows + c * HALF_WORD_ROW_BYTES)[256 + t];
  }
  UNROLL
  for (unsigned c = 0; c < 3; ++c) {
    const unsigned p = word[c] >> 16;
    const int r = corrected_residue(static_cast<int>(word[c] & 0xffffu) - segment_start, p, rcp[c]);
    for (unsigned v = static_cast<unsigned>(r); v < SIEVE_SEGMENT_BITS; v += p)
      test_and_set(segment, v >> 3, static_cast<unsigned char>(1u << (v & 7)));
  }
}

// The thread's prime and reciprocal that packed words are coded against.
struct packed_base {
  unsigned p;
  unsigned rcp;
};

// A full row: bit_to_clear, reciprocal and p in words t, 256+t, 512+t. Marks
// the first hit (and, with TwoHits, the second) when inside the segment;
// returns the prime as the base of the block's packed rows.
template <bool Corrected, bool TwoHits>
__device__ __forceinline__ packed_base sieve_full_row(unsigned char* segment, const unsigned char* row,
                                                      int segment_start, unsigned t) {
  const unsigned* words = row_words(row);
  const unsigned j = words[t];
  const unsigned rcp = words[256 + t];
  const unsigned p = words[512 + t];
  const int x = static_cast<int>(j) - segment_start;
  const int r = Corrected ? corrected_residue(x, p, rcp) : uncorrected_residue(x, p, rcp);
  if (static_cast<unsigned>(r) < SIEVE_SEGMENT_BITS) set_bit(segment, static_cast<unsigned>(r));
  if (TwoHits && static_cast<unsigned>(r) + p < SIEVE_SEGMENT_BITS) set_bit(segment, static_cast<unsigned>(r) + p);
  return packed_base{p, rcp};
}

// One pass over Rows packed rows: every prime decoded against the same base,
// one hit at most each; the base moves on to the pass's last prime.
template <unsigned Rows, unsigned Shift, bool Corrected>
__device__ __forceinline__ void sieve_packed_rows(unsigned char* segment, const unsigned char* rows,
                                                  int segment_start, packed_base* base, unsigned t) {
  unsigned word[Rows];
  UNROLL
  for (unsigned c = 0; c < Rows; ++c) word[c] = row_words(rows + c * PACKED_ROW_BYTES)[t];
  unsigned p = 0, rcp = 0;
  UNROLL
  for (unsigned c = 0; c < Rows; ++c) {
    const unsigned j = word[c] & ((1u << Shift) - 1u);
    const unsigned half_gap = (word[c] >> Shift) & HALF_GAP_LIMIT;
    const unsigned step = word[c] >> (Shift + HALF_GAP_BITS);
    p = base->p + 2 * half_gap;
    rcp = base->rcp - step;
    const int x = static_cast<int>(j) - segment_start;
    const int r = Corrected ? corrected_residue(x, p, rcp) : uncorrected_residue(x, p, rcp);
    if (static_cast<unsigned>(r) < SIEVE_SEGMENT_BITS) set_bit(segment, static_cast<unsigned>(r));
  }
  *base = packed_base{p, rcp};
}

// On the CPU device the packed rows are walked four columns at a time in SSE2
// registers: the same decode and the same residue, lane by lane, as
// sieve_packed_rows, and the rare hits are marked from the lanes' residues.
#if defined(ZORV_SIEVE_COLUMN_LANES)
static_assert(sizeof(packed_base) == 8, "a column's base is {p, rcp}, lanes load them in pairs");

constexpr unsigned COLUMN_LANES = 4;

// The high 32 bits of the signed products x*rcp, lane by lane, for rcp below
// 2^31: the unsigned product of x mod 2^32 exceeds the signed one by
// rcp*2^32 exactly when x < 0.
__device__ __forceinline__ __m128i mulhi_lanes(__m128i x, __m128i rcp) {
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, rcp), 32);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(rcp, 32));
  const __m128i hi = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
  return _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(x, 31), rcp));
}

// The low 32 bits of the products a*b, lane by lane.
__device__ __forceinline__ __m128i mullo_lanes(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
}

// sieve_packed_rows for the columns t .. t+3 at once; base[0..3] are theirs.
template <unsigned Rows, unsigned Shift, bool Corrected>
__device__ __forceinline__ void sieve_packed_lanes(unsigned char* segment, const unsigned char* rows,
                                                   int segment_start, packed_base* base, unsigned t) {
  // the four bases {p, rcp} as a lane of primes and a lane of reciprocals
  const __m128i b01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base));
  const __m128i b23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 2));
  const __m128i base_p = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(b01), _mm_castsi128_ps(b23), _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i base_rcp = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(b01), _mm_castsi128_ps(b23), _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i start = _mm_set1_epi32(segment_start);
  __m128i word[Rows];
  UNROLL
  for (unsigned c = 0; c < Rows; ++c)
    word[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row_words(rows + c * PACKED_ROW_BYTES) + t));
  __m128i p = base_p, rcp = base_rcp;
  UNROLL
  for (unsigned c = 0; c < Rows; ++c) {
    const __m128i j = _mm_and_si128(word[c], _mm_set1_epi32(static_cast<int>((1u << Shift) - 1u)));
    const __m128i twice_half_gap =
        _mm_and_si128(_mm_srli_epi32(word[c], Shift - 1), _mm_set1_epi32(static_cast<int>(2 * HALF_GAP_LIMIT)));
    const __m128i step = _mm_srli_epi32(word[c], Shift + HALF_GAP_BITS);
    p = _mm_add_epi32(base_p, twice_half_gap);
    rcp = _mm_sub_epi32(base_rcp, step);
    const __m128i x = _mm_sub_epi32(j, start);
    __m128i r = _mm_sub_epi32(x, mullo_lanes(mulhi_lanes(x, rcp), p));
    if (Corrected) {
      const __m128i over = _mm_sub_epi32(r, p);  // r - p >= 0: take p off
      r = _mm_sub_epi32(r, _mm_andnot_si128(_mm_srai_epi32(over, 31), p));
    }
    // r < 65536 as unsigned: its high half is zero
    const __m128i inside = _mm_cmpeq_epi32(_mm_srli_epi32(r, 16), _mm_setzero_si128());
    unsigned hits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(inside)));
    if (hits) {
      unsigned v[COLUMN_LANES];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v), r);
      do {
        set_bit(segment, v[__builtin_ctz(hits)]);
        hits &= hits - 1;
      } while (hits);
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(base), _mm_unpacklo_epi32(p, rcp));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(base + 2), _mm_unpackhi_epi32(p, rcp));
}
#endif

// The threads whose words of the rows one thread of the kernel sieves. On a
// GPU each thread its own: the threads of a warp read neighbouring words of a
// row at once. The CPU device runs a block's threads one after the other, so
// that each thread would walk all rows on its own and read every cache line
// of the rows once for each of the 16 threads with a word in it; there thread
// 0 sieves every thread's word of a row before the next row (and the other
// threads have no part in the kernel at all, see segment_threads). The marks
// are the same: a hit only sets a bit.
//
// On the CPU device a launch may also cut each segment into gridDim.y slices
// (a chunk of few segments would leave most workers idle): block (b, s)
// sieves segment b for the columns of slice s only, the threads
// 256*s/gridDim.y up to 256*(s+1)/gridDim.y - 1, every row, and the stretches
// of phase 1 of those threads. Its shared segment then holds part of the
// marks, and the slices merge their complements into candidate_bits with
// atomicAnd, on words the host has set to all ones before the launch. The
// union of the slices' marks is the whole segment's.
#if defined(__CUDACC__)
constexpr unsigned ROW_THREADS = 1;
__device__ __forceinline__ bool sieves_rows(unsigned* first, unsigned* count) {
  *first = threadIdx.x;
  *count = 1;
  return true;
}
__device__ __forceinline__ bool marks_stretch(unsigned) { return true; }
#else
constexpr unsigned ROW_THREADS = SIEVE_THREADS;  // at most
__device__ __forceinline__ unsigned slice_first_column(unsigned s) { return SIEVE_THREADS * s / gridDim.y; }
__device__ __forceinline__ bool sieves_rows(unsigned* first, unsigned* count) {
  *first = slice_first_column(blockIdx.y);
  *count = slice_first_column(blockIdx.y + 1) - *first;
  return threadIdx.x == 0;
}
// Whether this block marks the compiled-in primes in thread t's stretch.
__device__ __forceinline__ bool marks_stretch(unsigned t) {
  return t - slice_first_column(blockIdx.y) < slice_first_column(blockIdx.y + 1) - slice_first_column(blockIdx.y);
}
#endif

// A slice reads a short piece of every row, which the processor does not
// fetch ahead as it does rows read whole and in order: on the CPU device a
// slice asks for its piece of the rows of a later group itself. Nothing on a
// GPU, and nothing for a block that reads whole rows.
__device__ __forceinline__ void prefetch_columns(const unsigned char* row, unsigned rows, unsigned row_bytes,
                                                 unsigned first, unsigned count) {
#if !defined(__CUDACC__)
  if (count == SIEVE_THREADS) return;
  for (unsigned r = 0; r < rows; ++r)
    for (unsigned b = 4 * first; b < 4 * (first + count); b += 64) __builtin_prefetch(row + r * row_bytes + b);
#else
  (void)row, (void)rows, (void)row_bytes, (void)first, (void)count;
#endif
}

// Runs f(t) for the threads t = first .. first + count - 1.
template <class F>
__device__ __forceinline__ void for_row_threads(unsigned first, unsigned count, F f) {
  for (unsigned i = 0; i < count; ++i) f(first + i);
}

#if defined(ZORV_SIEVE_WIDE_LANES)
// The same as sieve_packed_lanes eight columns at a time, where the processor
// has AVX2 (signed even-lane products and a 32-bit low product in one step
// each). Does the columns first .. first + 8*(count/8) - 1 and returns how
// many that is.
template <unsigned Rows, unsigned Shift, bool Corrected>
__attribute__((target("avx2"), noinline)) unsigned sieve_packed_wide_lanes(unsigned char* segment,
                                                                           const unsigned char* rows,
                                                                           int segment_start, packed_base* base,
                                                                           unsigned first, unsigned count) {
  const __m256i start = _mm256_set1_epi32(segment_start);
  const __m256i j_mask = _mm256_set1_epi32(static_cast<int>((1u << Shift) - 1u));
  const __m256i gap_mask = _mm256_set1_epi32(static_cast<int>(2 * HALF_GAP_LIMIT));
  unsigned i = 0;
  for (; i + 8 <= count; i += 8) {
    packed_base* const b = base + i;
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    const __m256i b4 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4));
    // {p0 p1 p4 p5 | p2 p3 p6 p7} put back in column order
    const __m256i base_p = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(b0), _mm256_castsi256_ps(b4), _MM_SHUFFLE(2, 0, 2, 0))),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i base_rcp = _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(b0), _mm256_castsi256_ps(b4), _MM_SHUFFLE(3, 1, 3, 1))),
        _MM_SHUFFLE(3, 1, 2, 0));
    __m256i word[Rows];
    for (unsigned c = 0; c < Rows; ++c)
      word[c] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(row_words(rows + c * PACKED_ROW_BYTES) + first + i));
    __m256i p = base_p, rcp = base_rcp;
    for (unsigned c = 0; c < Rows; ++c) {
      const __m256i j = _mm256_and_si256(word[c], j_mask);
      const __m256i twice_half_gap = _mm256_and_si256(_mm256_srli_epi32(word[c], Shift - 1), gap_mask);
      const __m256i step = _mm256_srli_epi32(word[c], Shift + HALF_GAP_BITS);
      p = _mm256_add_epi32(base_p, twice_half_gap);
      rcp = _mm256_sub_epi32(base_rcp, step);
      const __m256i x = _mm256_sub_epi32(j, start);
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, rcp), 32);
      const __m256i odd = _mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(rcp, 32));
      const __m256i q = _mm256_blend_epi32(even, odd, 0xaa);
      __m256i r = _mm256_sub_epi32(x, _mm256_mullo_epi32(q, p));
      if (Corrected) {
        const __m256i over = _mm256_sub_epi32(r, p);
        r = _mm256_sub_epi32(r, _mm256_andnot_si256(_mm256_srai_epi32(over, 31), p));
      }
      const __m256i inside = _mm256_cmpeq_epi32(_mm256_srli_epi32(r, 16), _mm256_setzero_si256());
      if (Shift < PACKED8_SHIFT) {
        // Primes below about a million hit a segment too often for a branch:
        // every lane ORs its bit into its byte, an empty mask where r is
        // outside (its byte then any byte of the segment, left as it was).
        unsigned byte[8], mask[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(byte),
                            _mm256_and_si256(_mm256_srli_epi32(r, 3), _mm256_set1_epi32(SIEVE_SEGMENT_BYTES - 1)));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(mask),
            _mm256_and_si256(_mm256_sllv_epi32(_mm256_set1_epi32(1), _mm256_and_si256(r, _mm256_set1_epi32(7))),
                             inside));
        for (unsigned l = 0; l < 8; ++l) segment[byte[l]] = static_cast<unsigned char>(segment[byte[l]] | mask[l]);
      } else {
        unsigned hits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(inside)));
        if (hits) {
          unsigned v[8];
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), r);
          do {
            set_bit(segment, v[__builtin_ctz(hits)]);
            hits &= hits - 1;
          } while (hits);
        }
      }
    }
    const __m256i lo = _mm256_unpacklo_epi32(p, rcp);  // columns 0 1 | 4 5
    const __m256i hi = _mm256_unpackhi_epi32(p, rcp);  // columns 2 3 | 6 7
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(b + 4), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return i;
}

// Whether this processor runs the eight-column walk.
inline bool has_wide_lanes() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// One pass of Rows packed rows for the columns first .. first + count - 1;
// base[i] is column first + i's.
template <unsigned Rows, unsigned Shift, bool Corrected>
__device__ __forceinline__ void sieve_packed_columns(unsigned char* segment, const unsigned char* rows,
                                                     int segment_start, packed_base* base, unsigned first,
                                                     unsigned count) {
  unsigned i = 0;
#if defined(ZORV_SIEVE_WIDE_LANES)
  if (has_wide_lanes()) i = sieve_packed_wide_lanes<Rows, Shift, Corrected>(segment, rows, segment_start, base, first, count);
#endif
#if defined(ZORV_SIEVE_COLUMN_LANES)
  for (; i + COLUMN_LANES <= count; i += COLUMN_LANES)
    sieve_packed_lanes<Rows, Shift, Corrected>(segment, rows, segment_start, base + i, first + i);
#endif
  for (; i < count; ++i)
    sieve_packed_rows<Rows, Shift, Corrected>(segment, rows, segment_start, base + i, first + i);
}

constexpr unsigned PREFETCH_GROUPS = 2;  // how many groups of packed rows ahead

// Walks the rows from pinfo byte 1024 in the fixed units that an admissible
// row count fills exactly.
__device__ __forceinline__ void mark_row_primes(unsigned char* segment, const unsigned char* pinfo,
                                                unsigned row_count, int segment_start, unsigned first,
                                                unsigned count) {
  const unsigned char* row = pinfo + PINFO_HEAD_BYTES;
  unsigned r = 0;
  if (r >= row_count) return;
  for_row_threads(first, count, [&](unsigned t) { sieve_row_0(segment, row, segment_start, t); });
  row += HALF_WORD_ROW_BYTES;
  for (r = 1; r < row_count && r < HALF_WORD_ROWS; r += 3) {
    for_row_threads(first, count, [&](unsigned t) { sieve_half_word_rows(segment, row, segment_start, t); });
    row += 3 * HALF_WORD_ROW_BYTES;
  }
  if (r >= row_count) return;

  // each thread's base of the packed rows
  packed_base base[ROW_THREADS];

  // rows 25 and 26; the packed14 block's rows are coded against row 26
  for_row_threads(first, count, [&](unsigned t) {
    sieve_full_row<true, true>(segment, row, segment_start, t);
    base[t - first] = sieve_full_row<true, false>(segment, row + FULL_ROW_BYTES, segment_start, t);
  });
  row += 2 * FULL_ROW_BYTES;
  for (r = PACKED14_FIRST_ROW + 1; r < row_count && r < PACKED12_FIRST_ROW; r += PACKED14_GROUP) {
    sieve_packed_columns<PACKED14_GROUP, PACKED14_SHIFT, true>(segment, row, segment_start, base, first, count);
    row += PACKED14_GROUP * PACKED_ROW_BYTES;
  }
  if (r >= row_count) return;

  // row 48
  for_row_threads(first, count,
                  [&](unsigned t) { base[t - first] = sieve_full_row<false, false>(segment, row, segment_start, t); });
  row += FULL_ROW_BYTES;
  for (r = PACKED12_FIRST_ROW + 1; r < row_count && r < PACKED8_FIRST_ROW; r += PACKED12_GROUP) {
    prefetch_columns(row + PREFETCH_GROUPS * PACKED12_GROUP * PACKED_ROW_BYTES, PACKED12_GROUP, PACKED_ROW_BYTES,
                     first, count);
    sieve_packed_columns<PACKED12_GROUP, PACKED12_SHIFT, false>(segment, row, segment_start, base, first, count);
    row += PACKED12_GROUP * PACKED_ROW_BYTES;
  }
  if (r >= row_count) return;

  // row 317
  for_row_threads(first, count,
                  [&](unsigned t) { base[t - first] = sieve_full_row<false, false>(segment, row, segment_start, t); });
  row += FULL_ROW_BYTES;
  for (r = PACKED8_FIRST_ROW + 1; r < row_count; r += PACKED8_GROUP) {
    prefetch_columns(row + PREFETCH_GROUPS * PACKED8_GROUP * PACKED_ROW_BYTES, PACKED8_GROUP, PACKED_ROW_BYTES, first,
                     count);
    sieve_packed_columns<PACKED8_GROUP, PACKED8_SHIFT, false>(segment, row, segment_start, base, first, count);
    row += PACKED8_GROUP * PACKED_ROW_BYTES;
  }
}

// Phase 1 and the write-out of thread t: its stretch, and its words t + 256*m
// of the segment. On the CPU device thread 0 does them for every thread, as it
// does the rows: the block then runs on one fiber, with no switch at the
// barriers, and the other threads have nothing to do.
#if defined(__CUDACC__)
__device__ __forceinline__ bool segment_threads(unsigned* first, unsigned* count) {
  *first = threadIdx.x;
  *count = 1;
  return true;
}
__device__ __forceinline__ void segment_barrier() { __syncthreads(); }
#else
__device__ __forceinline__ bool segment_threads(unsigned* first, unsigned* count) {
  *first = 0;
  *count = SIEVE_THREADS;
  return threadIdx.x == 0;
}
__device__ __forceinline__ void segment_barrier() {}  // one thread does all
#endif

__device__ __forceinline__ void mark_stretch(unsigned* words, const unsigned char* pinfo, int segment_start,
                                             unsigned t) {
  if (marks_stretch(t)) {
    mark_compiled_in_primes(words + STRETCH_WORDS * t, reinterpret_cast<const unsigned short*>(pinfo),
                            segment_start + static_cast<int>(256 * t));
  } else {
    unsigned none[STRETCH_WORDS];
    clear_marks(none);
    store_marks(words + STRETCH_WORDS * t, none);
  }
}

__device__ __forceinline__ void write_out(unsigned* out, const unsigned* words, unsigned t) {
#if defined(__CUDACC__)
  UNROLL
  for (unsigned m = 0; m < 8; ++m) out[t + 256 * m] = ~words[t + 256 * m];
#else
  if (gridDim.y == 1) {
    UNROLL
    for (unsigned m = 0; m < 8; ++m) out[t + 256 * m] = ~words[t + 256 * m];
  } else {
    UNROLL
    for (unsigned m = 0; m < 8; ++m) atomicAnd(&out[t + 256 * m], ~words[t + 256 * m]);
  }
#endif
}

// The i-th of the threads first .. first + count - 1 to write out. On the
// CPU device the slices of a segment merge into the same words at about the
// same time: each begins with its own columns' words, so that the slices do
// not pass the same cache lines to and fro.
__device__ __forceinline__ unsigned write_out_thread(unsigned i, unsigned first, unsigned count) {
#if defined(__CUDACC__)
  (void)count;
  return first + i;
#else
  return first + (i + slice_first_column(blockIdx.y)) % count;
#endif
}

}  // namespace

__global__ void __launch_bounds__(THREADS_PER_BLOCK) SegSieve(unsigned char* candidate_bits, unsigned char* pinfo,
                                                unsigned int row_count) {
  __shared__ unsigned segment_words[SIEVE_SEGMENT_BYTES / 4];
  unsigned* const words = segment_words;
  unsigned char* const segment = reinterpret_cast<unsigned char*>(segment_words);
  const int segment_start = static_cast<int>(blockIdx.x * SIEVE_SEGMENT_BITS);
  unsigned first, count;
  if (!segment_threads(&first, &count)) return;

  for (unsigned t = first; t < first + count; ++t) mark_stretch(words, pinfo, segment_start, t);
  segment_barrier();

  if (sieves_rows(&first, &count)) mark_row_primes(segment, pinfo, row_count, segment_start, first, count);
  segment_barrier();

  unsigned* out = reinterpret_cast<unsigned*>(candidate_bits) + (SIEVE_SEGMENT_BYTES / 4) * blockIdx.x;
  segment_threads(&first, &count);
  for (unsigned i = 0; i < count; ++i) write_out(out, words, write_out_thread(i, first, count));
}
ZORV_DEFINE_KERNEL_ID(SegSieve, 8192);
