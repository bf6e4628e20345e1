// The host side of the GPU sieve at run time: when the tables are (re)built,
// the device buffers, and the launches of the gpusieve kernels.
#include "sieve/sieve.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "common/run_state.h"
#include "device/grid_parts.h"
#include "device/int96.h"
#include "device/launch.h"
#include "device/runtime.h"
#if !defined(ZORV_CUDA)
#include "device/cpu/block_scheduler.h"
#endif
#include "sieve/gpusieve_kernels.h"
#include "sieve/sieve_layout.h"
#include "sieve/sieve_tables.h"

uint32_t sieve_rows = 0;
int32_t sieve_tables_built = 0;
int32_t sieve_auto_primes = 0;
uint32_t inverse_key_exponent = 0;
int32_t inverse_key_kind = 0;
int32_t inverse_key_stage_bit_max = 0;

namespace {

// --- parameter blocks ------------------------------------------------------------
// launch() lays out each kernel's parameters from its declared types: each
// at the next multiple of its alignment, ints 4 bytes, int96 12 bytes aligned
// to 4, device pointers as wide as the host's (8 or 4 bytes). The offsets the
// kernels are known to have, for 64-bit and 32-bit builds:

using a2 = std::array<std::size_t, 2>;
using a3 = std::array<std::size_t, 3>;
using a4 = std::array<std::size_t, 4>;
constexpr bool P64 = sizeof(void*) == 8;

template <class K>
constexpr auto offsets_of() {
  constexpr auto o = zorv::device::param_offsets<K>;
  std::array<std::size_t, sizeof o.at / sizeof o.at[0]> r{};
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = o.at[i];
  return r;
}
static_assert(offsets_of<decltype(ZORV_KERNEL(CalcModularInversesFermat))>() == (P64 ? a2{0, 8} : a2{0, 4}));
static_assert(offsets_of<decltype(ZORV_KERNEL(CalcBitToClearFermat))>() ==
              (P64 ? a4{0, 4, 16, 24} : a4{0, 4, 16, 20}));
static_assert(offsets_of<decltype(ZORV_KERNEL(CalcBitToClearM31))>() == (P64 ? a3{0, 16, 24} : a3{0, 12, 16}));
static_assert(offsets_of<decltype(ZORV_KERNEL(AdvanceBitToClear))>() == (P64 ? a3{0, 8, 16} : a3{0, 4, 8}));
static_assert(offsets_of<decltype(ZORV_KERNEL(ClrSieve))>() == (P64 ? a3{0, 8, 12} : a3{0, 4, 8}));
static_assert(offsets_of<decltype(ZORV_KERNEL(SegSieve))>() == (P64 ? a3{0, 8, 16} : a3{0, 4, 8}));

// --- launches ------------------------------------------------------------------------

// Launch (skipped from the first failing step on), then wait for the device
// whatever happened. Launch errors are left to the caller's check of the
// runtime's last error after the class.
template <typename... P>
void launch_and_wait(const zorv::device::kernel_ref<P...>& kernel, unsigned blocks, std::type_identity_t<P>... args) {
  zorv::device::launch(kernel, dim3(blocks), dim3(sieve_layout::SIEVE_THREADS), 0, args...);
  cudaThreadSynchronize();
}

// The set-up kernels: block 0 for the primes 13..251, one block per row.
unsigned setup_blocks() { return sieve_rows + 1; }

// CalcBitToClear* and AdvanceBitToClear, once a class and once a chunk. On the
// CPU device their thread 0 serves the whole block, so they run there with
// one thread a block; a GPU runs one thread a prime.
#if defined(ZORV_CUDA)
constexpr unsigned PER_CLASS_SETUP_THREADS = sieve_layout::SIEVE_THREADS;
#else
constexpr unsigned PER_CLASS_SETUP_THREADS = 1;
#endif

template <typename... P>
void launch_setup_and_wait(const zorv::device::kernel_ref<P...>& kernel, std::type_identity_t<P>... args) {
  zorv::device::launch(kernel, dim3(setup_blocks()), dim3(PER_CLASS_SETUP_THREADS), 0, args...);
  cudaThreadSynchronize();
}

struct mm_kernels {
  uint32_t exponent;
  const zorv::device::kernel_ref<int*>* inverses;
  const zorv::device::kernel_ref<int96, int*, unsigned char*>* bit_to_clear;
};

const mm_kernels* mm_kernels_for(uint32_t exponent) {
  static const mm_kernels table[] = {
      {31, &ZORV_KERNEL(CalcModularInversesM31), &ZORV_KERNEL(CalcBitToClearM31)},
      {61, &ZORV_KERNEL(CalcModularInversesM61), &ZORV_KERNEL(CalcBitToClearM61)},
      {89, &ZORV_KERNEL(CalcModularInversesM89), &ZORV_KERNEL(CalcBitToClearM89)},
      {107, &ZORV_KERNEL(CalcModularInversesM107), &ZORV_KERNEL(CalcBitToClearM107)},
      {127, &ZORV_KERNEL(CalcModularInversesM127), &ZORV_KERNEL(CalcBitToClearM127)},
  };
  for (const mm_kernels& k : table)
    if (k.exponent == exponent) return &k;
  return nullptr;
}

// A failed allocation or upload of the tables ends the process. `line` is not
// a line of this file: each failing step has kept its own number in the
// message ("gpusieve(2284) : ..."), 1999 for the bit array, 2284 and 2285 for
// pinfo, 2288 and 2289 for rowinfo, so that a report or a script that knows
// the message by its number still tells which step failed.
void check_cuda(cudaError_t e, int line) {
  if (e == cudaSuccess) return;
  std::fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", "gpusieve", line, static_cast<int>(e),
               cudaGetErrorString(e));
  std::exit(-1);
}

}  // namespace

void sieve_reset_process_state() {
  sieve_rows = 0;
  sieve_tables_built = 0;
  sieve_auto_primes = 0;
  inverse_key_exponent = 0;
  inverse_key_kind = 0;
  inverse_key_stage_bit_max = 0;
}

void sieve_build_tables(run_state* rs) {
  if (rs->sieve_primes_auto == 1) {
    const int32_t count = sieve_auto_count(rs->stage_bit_max, rs->exponent);
    if (sieve_tables_built == 1 && count == sieve_auto_primes) return;
    sieve_auto_primes = count;
    if (sieve_tables_built == 1) {
      cudaFree(rs->d_candidate_bits);
      cudaFree(rs->d_pinfo);
      cudaFree(rs->d_rowinfo);
      rs->d_candidate_bits = nullptr;
      rs->d_pinfo = nullptr;
      rs->d_rowinfo = nullptr;
    }
    rs->sieve_primes = count;
  } else if (sieve_tables_built == 1) {
    return;
  }
  sieve_tables_built = 1;
  cudaThreadSetCacheConfig(cudaFuncCachePreferShared);

  check_cuda(cudaMalloc(reinterpret_cast<void**>(&rs->d_candidate_bits), static_cast<std::size_t>(rs->sieve_size) / 8),
             1999);

  sieve_adjust_count(&rs->sieve_primes, &sieve_rows);
  sieve_host_tables t;
  sieve_make_host_tables(rs->sieve_primes, sieve_rows, &t);

  check_cuda(cudaMalloc(reinterpret_cast<void**>(&rs->d_pinfo), t.pinfo_upload), 2284);
  check_cuda(cudaMemcpy(rs->d_pinfo, t.pinfo, t.pinfo_upload, cudaMemcpyHostToDevice), 2285);
  check_cuda(cudaMalloc(reinterpret_cast<void**>(&rs->d_rowinfo), t.rowinfo_bytes), 2288);
  check_cuda(cudaMemcpy(rs->d_rowinfo, t.rowinfo, t.rowinfo_bytes, cudaMemcpyHostToDevice), 2289);
  sieve_free_host_tables(&t);

  // The new rowinfo has no step inverses yet: whatever the next exponent, kind
  // and bit level, the next sieve_prepare_exponent must compute them.
  inverse_key_exponent = 0;
  inverse_key_kind = 0;
  inverse_key_stage_bit_max = 0;
}

void sieve_prepare_exponent(run_state* rs) {
  if (rs->exponent == inverse_key_exponent && rs->is_fermat == inverse_key_kind &&
      rs->stage_bit_max == inverse_key_stage_bit_max)
    return;
  inverse_key_exponent = rs->exponent;
  inverse_key_kind = rs->is_fermat;
  inverse_key_stage_bit_max = rs->stage_bit_max;

  int* d_rowinfo = rs->d_rowinfo;
  if (rs->is_fermat) {
    const int exponent = static_cast<int>(rs->exponent);
    launch_and_wait(ZORV_KERNEL(CalcModularInversesFermat), setup_blocks(), exponent, d_rowinfo);
  } else if (const mm_kernels* k = mm_kernels_for(rs->exponent)) {
    launch_and_wait(*k->inverses, setup_blocks(), d_rowinfo);
  }
}

void sieve_prepare_class(run_state* rs, uint64_t class_first_k) {
  const int96 k = make_int96(class_first_k);
  int* d_rowinfo = rs->d_rowinfo;
  unsigned char* d_pinfo = rs->d_pinfo;
  if (rs->is_fermat) {
    const int exponent = static_cast<int>(rs->exponent);
    launch_setup_and_wait(ZORV_KERNEL(CalcBitToClearFermat), exponent, k, d_rowinfo, d_pinfo);
  } else if (const mm_kernels* m = mm_kernels_for(rs->exponent)) {
    launch_setup_and_wait(*m->bit_to_clear, k, d_rowinfo, d_pinfo);
  }
}

uint32_t sieve_segment_slices(uint32_t segments, int workers) {
  // Each slice walks every row for its columns, and the walk's cost for each
  // row and the merge of a whole segment are its own: past four slices a
  // segment, a narrow chunk on many workers gains little time and spends
  // much more work.
  constexpr uint32_t most = 4;
  static_assert(most <= sieve_layout::MAX_SEGMENT_SLICES, "slices the kernel takes");
  return zorv::device::parts_for_workers(segments, workers, most);
}

namespace {
// The segments of a chunk: chunk_bits, at most sieve_size, in whole segments.
uint32_t chunk_segments(const run_state* rs, uint64_t chunk_bits) {
  const uint32_t size = static_cast<uint32_t>(rs->sieve_size);
  const uint32_t bits = chunk_bits < size ? static_cast<uint32_t>(chunk_bits) : size;
  return (bits + (sieve_layout::SIEVE_SEGMENT_BITS - 1)) / sieve_layout::SIEVE_SEGMENT_BITS;
}
}  // namespace

void sieve_run_chunk_slices(run_state* rs, uint64_t chunk_bits, uint32_t slices) {
  const uint32_t blocks = chunk_segments(rs, chunk_bits);
  // the slices clear bits of words that start as all ones
  if (slices > 1)
    cudaMemset(rs->d_candidate_bits, 0xff, static_cast<std::size_t>(blocks) * sieve_layout::SIEVE_SEGMENT_BYTES);
  zorv::device::launch(ZORV_KERNEL(SegSieve), dim3(blocks, slices), dim3(sieve_layout::SIEVE_THREADS), 0,
                       rs->d_candidate_bits, rs->d_pinfo, sieve_rows);
  cudaThreadSynchronize();
}

void sieve_run_chunk(run_state* rs, uint64_t chunk_bits) {
#if defined(ZORV_CUDA)
  sieve_run_chunk_slices(rs, chunk_bits, 1);
#else
  const uint32_t slices = sieve_segment_slices(chunk_segments(rs, chunk_bits), zorv::device::worker_count());
  sieve_run_chunk_slices(rs, chunk_bits, slices);
#endif
}

void sieve_clear_tail(run_state* rs, int32_t clear_from, int32_t clear_to) {
  unsigned int* d_candidate_words = reinterpret_cast<unsigned int*>(rs->d_candidate_bits);
  launch_and_wait(ZORV_KERNEL(ClrSieve), 1, d_candidate_words, clear_from, clear_to);
}

void sieve_advance(run_state* rs) {
  const int advance_bits = rs->sieve_size;
  launch_setup_and_wait(ZORV_KERNEL(AdvanceBitToClear), advance_bits, rs->d_rowinfo, rs->d_pinfo);
}
