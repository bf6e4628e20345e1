// What one block and one thread of a factor-test kernel compute: the
// survivor list of the block, the candidate loop, the residue of each
// candidate q (BASE^(2^(e-1)) mod q, or 2^(2^p) mod q), the factor records and
// the sample in the verify record. Templates over a kernel description of
// kernel_specs.h; the named kernels instantiate factor_test_block.
#pragma once

#include <cstdint>

#include "common/constants.h"
#include "device/int96.h"
#include "device/kernel_lang.h"
#include "factor_kernels/barrett.h"
#include "factor_kernels/count_scan.h"
#include "factor_kernels/kernel_specs.h"
#include "factor_kernels/result_buffer.h"
#include "factor_kernels/start_power.h"

namespace zorv::factor {


// Each path of a kernel (flavour, shift limb, variant) is one function: on the
// GPU inlined, so that its numbers stay in registers; on the CPU called, which
// keeps the code of the 37 kernels small.
#if defined(__CUDACC__)
#define ZORV_PATH_INLINE __forceinline__
#else
#define ZORV_PATH_INLINE __noinline__
#endif

inline namespace ZORV_LIMB_NAMESPACE {

template <class K>
constexpr int q_limbs = limbs_for(32 * K::limbs32);

// Bits [LIMB_BITS*i, LIMB_BITS*(i+1)) of k * 2^e, for each limb i.
template <int N>
__device__ __forceinline__ mp<N> shifted_k(uint64_t k, unsigned e) {
  mp<N> r;
  ZORV_UNROLL
  for (int i = 0; i < N; ++i) {
    const int pos = LIMB_BITS * i - static_cast<int>(e);  // bit of k at the limb's bit 0
    limb v = 0;
    if (pos >= 0 && pos < 64) v = static_cast<limb>(k >> pos);
    if (pos < 0 && pos > -LIMB_BITS) v = static_cast<limb>(k << (-pos));
    r.w[i] = v;
  }
  return r;
}

// q = k*2^e + 1, or 2k(2^p - 1) + 1 = k*2^(p+1) - 2k + 1 with the 65-bit 2k.
template <class K>
__device__ __forceinline__ mp<q_limbs<K>> form_candidate(uint64_t k, uint32_t exponent) {
  constexpr int NL = q_limbs<K>;
  if constexpr (K::fermat) {
    return mp_add_limb(shifted_k<NL>(k, exponent), 1);
  } else {
    return mp_add_limb(mp_sub(shifted_k<NL>(k, K::p + 1), shifted_k<NL>(k, 1)), 1);
  }
}

template <class K, int NL, int S>
__device__ __forceinline__ mp<NL> start_power_limbs() {
  const uint32_t w[START_POWER_WORDS] = {
      start_power_word<K::base, S, 0>::value, start_power_word<K::base, S, 1>::value,
      start_power_word<K::base, S, 2>::value, start_power_word<K::base, S, 3>::value,
      start_power_word<K::base, S, 4>::value, start_power_word<K::base, S, 5>::value};
  return mp_from_words<NL>(w);
}

#if ZORV_IFMA_STEP
// The final residues of eight candidates of two or three limbs by the IFMA
// step, with no reciprocal: it takes the start values as they are and gets
// 2^E mod q and its constants itself.
template <class K, int NL>
__device__ __forceinline__ void ifma_residues(const mp<NL> (&q)[8], const int (&q_bits)[8], uint32_t exponent,
                                              mp<NL> (&r)[8]) {
  static_assert(K::width < 190, "q below 2^190");
  int q_top = 0;
  for (int m = 0; m < 8; ++m) q_top = q_bits[m] > q_top ? q_bits[m] : q_top;
  const int n = q_top <= 52 * 2 - 4 ? 2 : (q_top <= 52 * 3 - 4 ? 3 : 4);  // q < R/16, R = 2^(52n)
  uint64_t qs[8][3], as[8][3], rs[8][3];
  for (int m = 0; m < 8; ++m) {
    const mp<3> q3 = mp_resize<3>(q[m]);
    for (int i = 0; i < 3; ++i) qs[m][i] = q3.w[i];
  }
  const uint64_t(*a)[3] = nullptr;
  int E = 0, count;
  if constexpr (K::fermat) {
    constexpr int S0 = K::start_level;
    const mp<3> start = mp_resize<3>(start_power_limbs<K, NL, S0>());  // below 2^(64*NL) <= 2^(52n+52)
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < 3; ++i) as[m][i] = start.w[i];
    a = as;
    count = static_cast<int>(exponent) - (S0 + 1);
  } else {
    E = K::start_exponent;
    count = K::squarings;
  }
  if (n == 2)
    ifma::power_residues<2>(qs, q_bits, a, E, count, rs);
  else if (n == 3)
    ifma::power_residues<3>(qs, q_bits, a, E, count, rs);
  else
    ifma::power_residues<4>(qs, q_bits, a, E, count, rs);
  for (int m = 0; m < 8; ++m)
    for (int i = 0; i < NL; ++i) r[m].w[i] = rs[m][i];
}
#endif

// The residues of M candidates (each with its q and bit length) by one path:
// flavour F with the shift S = LIMB_BITS*SL + s and N = n.
template <class K, flavour F, int SL, bool FULL, bool EXACT_TOP, int M>
__device__ ZORV_PATH_INLINE void residues_by(const mp<q_limbs<K>> (&q)[M], const int (&q_bits)[M], unsigned s,
                                             int n, uint32_t exponent, mp<q_limbs<K>> (&r)[M]) {
  constexpr int L = K::limbs32;
  constexpr int NL = q_limbs<K>;
  using D = barrett_dims<L, F>;
#if ZORV_IFMA_STEP
  if constexpr (M == 8 && (NL == 2 || NL == 3)) {
    if (ifma_ops_enabled) return ifma_residues<K>(q, q_bits, exponent, r);
  }
#endif
  reciprocal rc[M];
  mp<D::NU> u[M];
  ZORV_UNROLL
  for (int m = 0; m < M; ++m) {
    rc[m] = make_reciprocal(q[m], q_bits[m]);
    u[m] = barrett_reciprocal<D::NU, D::NR>(q[m], q_bits[m], n, rc[m]);
  }

  mp<NL> a[M];
  int count;
  if constexpr (K::fermat) {
    // START_POWER, or one level lower (and one more squaring) where its
    // square would leave no room in tmp: BASE 6 at the lowest levels of W 89.
    constexpr int S0 = K::start_level;
    static_assert(2 * start_power_info<K::base, S0 - 1>::bits <= K::lowest_shift + D::X - 1,
                  "one level lower always fits");
    mp<NL> start;
    if (2 * start_power_info<K::base, S0>::bits <= n - 1) {
      start = start_power_limbs<K, NL, S0>();
      count = static_cast<int>(exponent) - (S0 + 1);
    } else {
      start = start_power_limbs<K, NL, S0 - 1>();
      count = static_cast<int>(exponent) - S0;
    }
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) a[m] = start;
  } else {
    // 2^E mod q = -q*floor(2^E/q) modulo 2^(32L), floor(2^E/q) = floor(u/2^(N-E)).
    int e = K::start_exponent;
    count = K::squarings;
    if constexpr (K::start_exponent / 2 >= LIMB_BITS * NL) {
      if (n < e) {  // flavour A below MM89's W 128 bound: start from 2^128
        e /= 2;
        ++count;
      }
    }
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) {
      const mp<NL> v = mp_shr_runtime<NL>(u[m], n - e);
      a[m] = mp_sub(mp_zero<NL>(), mp_mul_low<NL>(q[m], v));
    }
  }
  if constexpr (M == 1) {
    a[0] = square_mod<L, F, SL, FULL, EXACT_TOP>(a[0], q[0], u[0], s, count, rc[0]);
  } else {
    square_mod_batch<L, F, SL, FULL, EXACT_TOP>(a, q, u, s, count, rc);
  }
  ZORV_UNROLL
  for (int m = 0; m < M; ++m) r[m] = reduce_below_q(a[m], q[m], rc[m]);
}

// Flavour A with a run-time shift S: the path for S's limb.
template <class K, bool FULL, int SL, int SL_HI, int M>
__device__ __forceinline__ void residues_flavour_a(const mp<q_limbs<K>> (&q)[M], const int (&q_bits)[M], int shift,
                                                   uint32_t exponent, mp<q_limbs<K>> (&r)[M]) {
  if constexpr (SL < SL_HI) {
    if (shift >= LIMB_BITS * (SL + 1))
      return residues_flavour_a<K, FULL, SL + 1, SL_HI>(q, q_bits, shift, exponent, r);
  }
  residues_by<K, flavour::A, SL, FULL, false>(q, q_bits, static_cast<unsigned>(shift - LIMB_BITS * SL),
                                              shift + 32 * K::limbs32, exponent, r);
}

template <class K, bool FULL, int S_LO, int S_HI, int M>
__device__ __forceinline__ void residues_with_shift(const mp<q_limbs<K>> (&q)[M], const int (&q_bits)[M], int shift,
                                                    uint32_t exponent, mp<q_limbs<K>> (&r)[M]) {
  shift = shift < S_LO ? S_LO : (shift > S_HI ? S_HI : shift);
  residues_flavour_a<K, FULL, S_LO / LIMB_BITS, S_HI / LIMB_BITS>(q, q_bits, shift, exponent, r);
}

// Which path candidate q takes: in flavour A its shift S; in flavours B and
// C the shift of the flavour-A path for a candidate below the flavour's
// bound, -1 for flavour B's path with the extra limb, -2 for the flavour's
// own path. Candidates with the same key are computed alike.
template <class K>
__device__ __forceinline__ int path_key(const mp<q_limbs<K>>& q, int q_bits, uint32_t bit_min_offset) {
  constexpr int L = K::limbs32;
  if constexpr (K::fl == flavour::A) {
    // S = bit_min = bit_min_offset + 32L - 33 (the offset is signed in the
    // one kernel whose levels can put it below zero).
    const int shift = static_cast<int>(bit_min_offset) + 32 * L - 33;
    return shift > q_bits - 1 ? q_bits - 1 : shift;  // a double Mersenne level's first candidate
  } else {
    using D = barrett_dims<L, K::fl>;
    if constexpr (K::narrow_fallback) {
      if (q_bits <= D::S_FIXED) return q_bits - 1;
    }
    if constexpr (K::fl == flavour::B) {
      // within 2^(32L-12) of 2^(32L): keep the step's top limb
      if (mp_bits64(q, 32 * L - 12) == 0xfffu) return -1;
    }
    return -2;
  }
}

// The final residues r (0 <= r < q) of M candidates that share the path `key`.
template <class K, int M>
__device__ __forceinline__ void candidate_residues(const mp<q_limbs<K>> (&q)[M], const int (&q_bits)[M], int key,
                                                   uint32_t exponent, mp<q_limbs<K>> (&r)[M]) {
  constexpr int L = K::limbs32;
  if constexpr (K::fl == flavour::A) {
    residues_with_shift<K, K::full_reduction, K::lowest_shift, 32 * L - 1>(q, q_bits, key, exponent, r);
  } else {
    using D = barrett_dims<L, K::fl>;
    if constexpr (K::narrow_fallback) {
      if (key >= 0) return residues_with_shift<K, false, K::lowest_shift, D::S_FIXED - 1>(q, q_bits, key, exponent, r);
    }
    constexpr unsigned s = D::S_FIXED % LIMB_BITS;
    constexpr int SL = D::S_FIXED / LIMB_BITS;
    if constexpr (K::fl == flavour::B) {
      if (key == -1) return residues_by<K, flavour::B, SL, false, true>(q, q_bits, s, D::N_FIXED, exponent, r);
    }
    residues_by<K, K::fl, SL, K::full_reduction, false>(q, q_bits, s, D::N_FIXED, exponent, r);
  }
}

// The final residue r (0 <= r < q) of candidate q.
template <class K>
__device__ __forceinline__ mp<q_limbs<K>> candidate_residue(const mp<q_limbs<K>>& q, uint32_t exponent,
                                                            uint32_t bit_min_offset) {
  const mp<q_limbs<K>> qs[1] = {q};
  const int q_bits[1] = {mp_bit_length(q)};
  mp<q_limbs<K>> r[1];
  candidate_residues<K, 1>(qs, q_bits, path_key<K>(q, q_bits[0], bit_min_offset), exponent, r);
  return r[0];
}

// How many candidates a thread takes side by side. On the CPU device the
// squaring steps of the two-limb kernels are bound by the latency of their
// dependent products, which four candidates overlap; the three-limb steps
// and the general ones of more limbs are bound by their instruction count
// and gain nothing past two. Where the IFMA step is built, the two- and
// three-limb kernels take eight at once for it (and, where the processor
// lacks it, the two-limb step takes them four by four and the three-limb
// one after the other). The GPU takes one candidate at a time.
template <class K>
#if defined(__CUDACC__)
constexpr int candidates_side_by_side = 1;
#else
constexpr int candidates_side_by_side =
    (q_limbs<K> == 2 || q_limbs<K> == 3) && ZORV_IFMA_STEP ? 8 : (q_limbs<K> == 2 ? 4 : 2);
#endif

// Candidates [first, first + H) of x.
template <int H, int N, int M>
__device__ __forceinline__ void copy_part(const mp<N> (&x)[M], int first, mp<N> (&part)[H]) {
  ZORV_UNROLL
  for (int m = 0; m < H; ++m) part[m] = x[first + m];
}

// The final residues of M candidates (M a power of two), all side by side
// when they share a path, else each half by itself.
template <class K, int M>
__device__ __forceinline__ void candidate_residue_group(const mp<q_limbs<K>> (&q)[M], uint32_t exponent,
                                                        uint32_t bit_min_offset, mp<q_limbs<K>> (&r)[M]) {
  static_assert((M & (M - 1)) == 0, "halves down to one candidate");
  if constexpr (M == 1) {
    r[0] = candidate_residue<K>(q[0], exponent, bit_min_offset);
  } else {
    int q_bits[M];
    int key[M];
    bool shared = true;
    ZORV_UNROLL
    for (int m = 0; m < M; ++m) {
      q_bits[m] = mp_bit_length(q[m]);
      key[m] = path_key<K>(q[m], q_bits[m], bit_min_offset);
      shared = shared && key[m] == key[0];
    }
    if (shared) return candidate_residues<K, M>(q, q_bits, key[0], exponent, r);
    constexpr int H = M / 2;
    mp<q_limbs<K>> qh[H], rh[H];
    ZORV_UNROLL
    for (int half = 0; half < 2; ++half) {
      copy_part(q, H * half, qh);
      candidate_residue_group<K, H>(qh, exponent, bit_min_offset, rh);
      ZORV_UNROLL
      for (int m = 0; m < H; ++m) r[H * half + m] = rh[m];
    }
  }
}

// The final residues of the first n candidates of q, 1 <= n <= M: all M as
// one group when n = M, else the first half's and then the rest's, in
// groups of M/2, M/4, ... of their own. r[m] for m >= n is left as it was.
template <class K, int M>
__device__ __forceinline__ void candidate_residues_first(const mp<q_limbs<K>> (&q)[M], int n, uint32_t exponent,
                                                         uint32_t bit_min_offset, mp<q_limbs<K>> (&r)[M]) {
  if (n == M) return candidate_residue_group<K, M>(q, exponent, bit_min_offset, r);
  if constexpr (M > 1) {
    constexpr int H = M / 2;
    mp<q_limbs<K>> qh[H], rh[H];
    ZORV_UNROLL
    for (int half = 0; half < 2; ++half) {
      const int part = n - H * half < H ? n - H * half : H;  // candidates of this half
      if (part <= 0) break;
      copy_part(q, H * half, qh);
      candidate_residues_first<K, H>(qh, part, exponent, bit_min_offset, rh);
      ZORV_UNROLL
      for (int m = 0; m < H; ++m)
        if (m < part) r[H * half + m] = rh[m];
    }
  }
}

// Factor test: r = q-1 or r = 1 (generalized Fermat), r = 2 (double Mersenne).
template <class K>
__device__ __forceinline__ bool is_factor(const mp<q_limbs<K>>& q, const mp<q_limbs<K>>& r) {
  if constexpr (K::fermat) {
    mp<q_limbs<K>> q_minus_1 = q;
    q_minus_1.w[0] ^= 1;  // q is odd
    return mp_equal(r, q_minus_1) || mp_equals_word(r, 1);
  } else {
    return mp_equals_word(r, 2);
  }
}

// x as the six-word number at result_buffer[first .. first+5].
template <int N>
__device__ __forceinline__ void store_number(uint32_t* result_buffer, int first, const mp<N>& x) {
  uint32_t lsf[RES_RECORD_WORDS];
  ZORV_UNROLL
  for (int i = 0; i < RES_RECORD_WORDS; ++i) lsf[i] = mp_word(x, i);
  res_store_number(result_buffer, first, lsf);
}

// A factor the test found: counted, and recorded while records are left.
template <int N>
__device__ __forceinline__ void record_factor(uint32_t* result_buffer, const mp<N>& q) {
  const unsigned old = atomicInc(&result_buffer[RES_FACTOR_COUNT], RES_COUNT_LIMIT);
  if (old < static_cast<unsigned>(RES_FACTOR_RECORDS))
    store_number(result_buffer, res_factor_record(static_cast<int>(old)), q);
}

// One block of a factor-test launch as a GPU runs it, each of its 256 threads
// a part (survivor list in the dynamic shared memory, 2 bytes an entry).
template <class K>
__device__ __forceinline__ void factor_test_block_by_threads(uint32_t exponent, int96 chunk_first_k,
                                                             const uint32_t* candidate_bits, uint32_t block_bits,
                                                             uint32_t* result_buffer, uint32_t bit_min_offset) {
  constexpr int NL = q_limbs<K>;
  __shared__ uint16_t survivor_counts[THREADS_PER_BLOCK];
  ZORV_EXTERN_SHARED(uint16_t, survivor_list);

  const unsigned t = threadIdx.x;
  const unsigned words = block_bits / 8192;  // 32-bit words per thread
  const uint32_t block_first_bit = blockIdx.x * block_bits;
  const uint32_t* my_words = candidate_bits + block_first_bit / 32 + t * words;

  unsigned mine = 0;
  for (unsigned i = 0; i < words; ++i) mine += __popc(my_words[i]);
  survivor_counts[t] = static_cast<uint16_t>(mine);

  // Prefix sum, each counter the sum of its own and all before it.
#if defined(__CUDACC__)
  scan_counts_by_barriers(survivor_counts, t);
#else
  // The CPU device runs the threads one after the other, and each barrier
  // costs a switch a thread: thread 0 adds them up in one pass.
  __syncthreads();
  if (t == 0)
    for (unsigned i = 1; i < THREADS_PER_BLOCK; ++i)
      survivor_counts[i] = static_cast<uint16_t>(survivor_counts[i] + survivor_counts[i - 1]);
#endif
  __syncthreads();

  // The total can be 65536 (every bit of the largest block set), which the
  // 16-bit counter 255 holds as 0; counter 254 is not 0 then.
  unsigned total = survivor_counts[THREADS_PER_BLOCK - 1];
  if (total == 0 && survivor_counts[THREADS_PER_BLOCK - 2] != 0) total = 65536;
  const unsigned my_end = t == THREADS_PER_BLOCK - 1 ? total : survivor_counts[t];
  const unsigned my_first = total - my_end;  // the list holds thread 255's entries first

  const uint64_t first_k = (static_cast<uint64_t>(chunk_first_k.mid) << 32) | chunk_first_k.lo;
  const uint64_t block_k = first_k + uint64_t{NUM_CLASSES} * block_first_bit;

  mp<NL> last_q = mp_zero<NL>();
  mp<NL> last_r = mp_zero<NL>();

  // The list holds at most `capacity` entries: a block with more survivors
  // gathers and tests them in passes of that many list positions.
  const unsigned capacity = ::zorv::device::dynamic_shared_bytes() / 2;
  for (unsigned base = 0; capacity != 0 && base < total; base += capacity) {
    const unsigned limit = total - base < capacity ? total : base + capacity;
    if (my_first < limit && my_first + mine > base) {
      unsigned pos = my_first;
      for (unsigned i = 0; i < words && pos < limit; ++i) {
        uint32_t w = my_words[i];
        while (w != 0 && pos < limit) {
          const unsigned bit = 31u - static_cast<unsigned>(__clz(static_cast<int>(w)));
          w ^= 1u << bit;
          if (pos >= base) survivor_list[pos - base] = static_cast<uint16_t>(32 * (t * words + i) + bit);
          ++pos;
        }
      }
    }
    __syncthreads();

    // This thread's list positions: t, t + 256, t + 512, ... of the whole list,
    // candidates_side_by_side at a time (fewer at the end).
    for (unsigned pos = base + ((t - base) & (THREADS_PER_BLOCK - 1)); pos < limit; pos += THREADS_PER_BLOCK) {
      constexpr int G = candidates_side_by_side<K>;
      mp<NL> q[G] = {};
      mp<NL> r[G] = {};
      int tested = 0;
      for (;;) {
        q[tested++] = form_candidate<K>(block_k + uint64_t{NUM_CLASSES} * survivor_list[pos - base], exponent);
        if (tested == G || pos + THREADS_PER_BLOCK >= limit) break;
        pos += THREADS_PER_BLOCK;
      }
      candidate_residues_first<K, G>(q, tested, exponent, bit_min_offset, r);
      for (int m = 0; m < tested; ++m) {
        if (is_factor<K>(q[m], r[m])) record_factor(result_buffer, q[m]);
        last_q = q[m];
        last_r = r[m];
      }
    }
    if (limit < total) __syncthreads();  // the next pass reuses the list
  }

  if (t == 0 && blockIdx.x == 0) {
    store_number(result_buffer, RES_VERIFY_CANDIDATE, last_q);
    store_number(result_buffer, RES_VERIFY_RESIDUE, last_r);
  }
}

#if !defined(__CUDACC__)
// The same block on the CPU device, where its threads would run one after the
// other: thread 0 does all of it, and the others end at once. No barrier, so
// the block runs on one fiber; and the survivors go through the candidate
// loop in list order, candidates_side_by_side at a time, so that only the
// last group is short (in the threads' form each thread's run of candidates
// ends in a short group). The candidates tested, the factor records and the
// sample are the threads' form's: the list holds thread 255's survivors
// first (words upward, bits from the top), thread t takes the positions t,
// t + 256, ..., and the sample is thread 0's last, the last position that is
// a multiple of 256. Only the order of two factors of one block may differ,
// which a GPU does not fix either.
//
// A grid of few blocks (a narrow class) may give each block gridDim.y parts:
// part s tests the list positions [total*s/parts, total*(s+1)/parts), and the
// part that holds the sample's position writes the verify record.
template <class K>
__device__ __forceinline__ void factor_test_block_by_one_thread(uint32_t exponent, int96 chunk_first_k,
                                                                const uint32_t* candidate_bits, uint32_t block_bits,
                                                                uint32_t* result_buffer, uint32_t bit_min_offset) {
  if (threadIdx.x != 0) return;
  constexpr int NL = q_limbs<K>;
  constexpr int G = candidates_side_by_side<K>;
  const unsigned words = block_bits / 8192;  // 32-bit words per thread
  const uint32_t block_first_bit = blockIdx.x * block_bits;
  const uint32_t* block_words = candidate_bits + block_first_bit / 32;
  const uint64_t first_k = (static_cast<uint64_t>(chunk_first_k.mid) << 32) | chunk_first_k.lo;
  const uint64_t block_k = first_k + uint64_t{NUM_CLASSES} * block_first_bit;

  // A launch without list memory tests nothing, as in the threads' form.
  unsigned total = 0;
  if (::zorv::device::dynamic_shared_bytes() / 2 != 0)
    for (unsigned i = 0; i < block_bits / 32; ++i) total += static_cast<unsigned>(__popc(block_words[i]));
  const unsigned parts = gridDim.y, part = blockIdx.y;
  const unsigned from = static_cast<unsigned>(uint64_t{total} * part / parts);
  const unsigned to = static_cast<unsigned>(uint64_t{total} * (part + 1) / parts);
  const unsigned sample_pos = total == 0 ? 0 : (total - 1) / THREADS_PER_BLOCK * THREADS_PER_BLOCK;
  const bool writes_sample = blockIdx.x == 0 && (total == 0 ? part == 0 : from <= sample_pos && sample_pos < to);

  mp<NL> last_q = mp_zero<NL>();
  mp<NL> last_r = mp_zero<NL>();
  mp<NL> q[G] = {};
  mp<NL> r[G] = {};
  int grouped = 0;
  int sample = -1;  // the group's member at the sample's position, if any
  const auto test_group = [&] {
    candidate_residues_first<K, G>(q, grouped, exponent, bit_min_offset, r);
    for (int m = 0; m < grouped; ++m)
      if (is_factor<K>(q[m], r[m])) record_factor(result_buffer, q[m]);
    if (sample >= 0) {
      last_q = q[sample];
      last_r = r[sample];
    }
    grouped = 0;
    sample = -1;
  };

  unsigned pos = 0;  // list position of the next survivor
  for (unsigned t = THREADS_PER_BLOCK; t-- > 0 && pos < to;) {
    for (unsigned i = 0; i < words && pos < to; ++i) {
      uint32_t w = block_words[t * words + i];
      const unsigned n = static_cast<unsigned>(__popc(w));
      if (pos + n <= from) {  // a word before the part
        pos += n;
        continue;
      }
      while (w != 0 && pos < to) {
        const unsigned bit = 31u - static_cast<unsigned>(__clz(static_cast<int>(w)));
        w ^= 1u << bit;
        if (pos >= from) {
          if (pos == sample_pos) sample = grouped;
          q[grouped++] = form_candidate<K>(block_k + uint64_t{NUM_CLASSES} * (32 * (t * words + i) + bit), exponent);
          if (grouped == G) test_group();
        }
        ++pos;
      }
    }
  }
  if (grouped > 0) test_group();

  if (writes_sample) {
    store_number(result_buffer, RES_VERIFY_CANDIDATE, last_q);
    store_number(result_buffer, RES_VERIFY_RESIDUE, last_r);
  }
}
#endif

// One block of a factor-test launch: 256 threads on a GPU, one on the CPU
// device.
template <class K>
__device__ __forceinline__ void factor_test_block(uint32_t exponent, int96 chunk_first_k,
                                                  const uint32_t* candidate_bits, uint32_t block_bits,
                                                  uint32_t* result_buffer, uint32_t bit_min_offset) {
#if defined(__CUDACC__)
  factor_test_block_by_threads<K>(exponent, chunk_first_k, candidate_bits, block_bits, result_buffer, bit_min_offset);
#else
  factor_test_block_by_one_thread<K>(exponent, chunk_first_k, candidate_bits, block_bits, result_buffer,
                                     bit_min_offset);
#endif
}

// The residue of one candidate k as the kernel computes it, with q and r as
// six 32-bit words each, least significant first.
template <class K>
__device__ __forceinline__ void candidate_words(uint64_t k, uint32_t exponent, uint32_t bit_min_offset,
                                                uint32_t* q_words, uint32_t* r_words) {
  const auto q = form_candidate<K>(k, exponent);
  const auto r = candidate_residue<K>(q, exponent, bit_min_offset);
  for (int i = 0; i < RES_RECORD_WORDS; ++i) {
    q_words[i] = mp_word(q, i);
    r_words[i] = mp_word(r, i);
  }
}

// The same for the n candidates k[0 .. n) (n <= 8) of one thread, taken
// candidates_side_by_side at a time as the kernel's loop takes them (q_words
// and r_words hold six words a candidate, k[0]'s first).
template <class K>
__device__ __forceinline__ void candidate_run_words(const uint64_t (&k)[8], int n, uint32_t exponent,
                                                    uint32_t bit_min_offset, uint32_t* q_words, uint32_t* r_words) {
  constexpr int G = candidates_side_by_side<K>;
  for (int first = 0; first < n; first += G) {
    const int part = n - first < G ? n - first : G;
    mp<q_limbs<K>> q[G] = {}, r[G] = {};
    for (int m = 0; m < part; ++m) q[m] = form_candidate<K>(k[first + m], exponent);
    candidate_residues_first<K, G>(q, part, exponent, bit_min_offset, r);
    for (int m = 0; m < part; ++m)
      for (int i = 0; i < RES_RECORD_WORDS; ++i) {
        q_words[RES_RECORD_WORDS * (first + m) + i] = mp_word(q[m], i);
        r_words[RES_RECORD_WORDS * (first + m) + i] = mp_word(r[m], i);
      }
  }
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
