// The host side of the GPU sieve at run time: when the tables are (re)built,
// the device buffers, and the launches of the gpusieve kernels.
#include "sieve/sieve.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/run_state.h"
#include "device/int96.h"
#include "device/runtime.h"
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
// Each parameter sits at the next multiple of its alignment: ints 4, int96 12
// bytes aligned to 4, device pointers as wide as the host's (8 or 4 bytes).

constexpr std::size_t align_to(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }

// CalcModularInversesFermat(int exponent, int* rowinfo)
constexpr std::array<std::size_t, 2> inverses_fermat_offsets(std::size_t ptr) { return {0, align_to(4, ptr)}; }
// CalcModularInversesM*(int* rowinfo): offset 0
// CalcBitToClearFermat(int exponent, int96 class_first_k, int* rowinfo, unsigned char* pinfo)
constexpr std::array<std::size_t, 4> bit_to_clear_fermat_offsets(std::size_t ptr) {
  return {0, 4, align_to(4 + sizeof(int96), ptr), align_to(4 + sizeof(int96), ptr) + ptr};
}
// CalcBitToClearM*(int96 class_first_k, int* rowinfo, unsigned char* pinfo)
constexpr std::array<std::size_t, 3> bit_to_clear_mm_offsets(std::size_t ptr) {
  return {0, align_to(sizeof(int96), ptr), align_to(sizeof(int96), ptr) + ptr};
}
// AdvanceBitToClear(int advance_bits, int* rowinfo, unsigned char* pinfo)
constexpr std::array<std::size_t, 3> advance_offsets(std::size_t ptr) {
  return {0, align_to(4, ptr), align_to(4, ptr) + ptr};
}
// ClrSieve(unsigned int* candidate_bits, int clear_from, int clear_to)
constexpr std::array<std::size_t, 3> clr_sieve_offsets(std::size_t ptr) { return {0, ptr, ptr + 4}; }
// SegSieve(unsigned char* candidate_bits, unsigned char* pinfo, unsigned int row_count)
constexpr std::array<std::size_t, 3> seg_sieve_offsets(std::size_t ptr) { return {0, ptr, 2 * ptr}; }

using a2 = std::array<std::size_t, 2>;
using a3 = std::array<std::size_t, 3>;
using a4 = std::array<std::size_t, 4>;
static_assert(inverses_fermat_offsets(8) == a2{0, 8} && inverses_fermat_offsets(4) == a2{0, 4});
static_assert(bit_to_clear_fermat_offsets(8) == a4{0, 4, 16, 24} && bit_to_clear_fermat_offsets(4) == a4{0, 4, 16, 20});
static_assert(bit_to_clear_mm_offsets(8) == a3{0, 16, 24} && bit_to_clear_mm_offsets(4) == a3{0, 12, 16});
static_assert(advance_offsets(8) == a3{0, 8, 16} && advance_offsets(4) == a3{0, 4, 8});
static_assert(clr_sieve_offsets(8) == a3{0, 8, 12} && clr_sieve_offsets(4) == a3{0, 4, 8});
static_assert(seg_sieve_offsets(8) == a3{0, 8, 16} && seg_sieve_offsets(4) == a3{0, 4, 8});

constexpr std::size_t PTR = sizeof(void*);

// --- launches ------------------------------------------------------------------------

struct kernel_arg {
  const void* value;
  std::size_t size;
  std::size_t offset;
};

template <typename T>
kernel_arg arg(const T& value, std::size_t offset) {
  return kernel_arg{&value, sizeof(T), offset};
}

// Configure, pass the parameters, launch (all skipped from the first failure
// on), then wait for the device whatever happened. Launch errors are left to
// the caller's check of the runtime's last error after the class.
void launch_and_wait(const void* kernel, unsigned blocks, std::initializer_list<kernel_arg> args) {
  if (cudaConfigureCall(dim3(blocks), dim3(sieve_layout::SIEVE_THREADS), 0, 0) == cudaSuccess) {
    bool ready = true;
    for (const kernel_arg& a : args)
      if (cudaSetupArgument(a.value, a.size, a.offset) != cudaSuccess) {
        ready = false;
        break;
      }
    if (ready) cudaLaunch(kernel);
  }
  cudaThreadSynchronize();
}

// The set-up kernels: block 0 for the primes 13..251, one block per row.
unsigned setup_blocks() { return sieve_rows + 1; }

struct mm_kernels {
  uint32_t exponent;
  const void* inverses;
  const void* bit_to_clear;
};

const mm_kernels* mm_kernels_for(uint32_t exponent) {
  static const mm_kernels table[] = {
      {31, ZORV_KERNEL(CalcModularInversesM31), ZORV_KERNEL(CalcBitToClearM31)},
      {61, ZORV_KERNEL(CalcModularInversesM61), ZORV_KERNEL(CalcBitToClearM61)},
      {89, ZORV_KERNEL(CalcModularInversesM89), ZORV_KERNEL(CalcBitToClearM89)},
      {107, ZORV_KERNEL(CalcModularInversesM107), ZORV_KERNEL(CalcBitToClearM107)},
      {127, ZORV_KERNEL(CalcModularInversesM127), ZORV_KERNEL(CalcBitToClearM127)},
  };
  for (const mm_kernels& k : table)
    if (k.exponent == exponent) return &k;
  return nullptr;
}

// A failed allocation or upload of the tables ends the process.
void check_cuda(cudaError_t e, int line) {
  if (e == cudaSuccess) return;
  std::fprintf(stderr, "%s(%i) : CUDA Runtime API error %d: %s.\n", "gpusieve", line, static_cast<int>(e),
               cudaGetErrorString(e));
  std::exit(-1);
}

}  // namespace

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

  int* rowinfo = rs->d_rowinfo;
  if (rs->is_fermat) {
    const int exponent = static_cast<int>(rs->exponent);
    const auto o = inverses_fermat_offsets(PTR);
    launch_and_wait(ZORV_KERNEL(CalcModularInversesFermat), setup_blocks(), {arg(exponent, o[0]), arg(rowinfo, o[1])});
  } else if (const mm_kernels* k = mm_kernels_for(rs->exponent)) {
    launch_and_wait(k->inverses, setup_blocks(), {arg(rowinfo, 0)});
  }
}

void sieve_prepare_class(run_state* rs, uint64_t class_first_k) {
  const int96 k = make_int96(class_first_k);
  int* rowinfo = rs->d_rowinfo;
  unsigned char* pinfo = rs->d_pinfo;
  if (rs->is_fermat) {
    const int exponent = static_cast<int>(rs->exponent);
    const auto o = bit_to_clear_fermat_offsets(PTR);
    launch_and_wait(ZORV_KERNEL(CalcBitToClearFermat), setup_blocks(),
                    {arg(exponent, o[0]), arg(k, o[1]), arg(rowinfo, o[2]), arg(pinfo, o[3])});
  } else if (const mm_kernels* m = mm_kernels_for(rs->exponent)) {
    const auto o = bit_to_clear_mm_offsets(PTR);
    launch_and_wait(m->bit_to_clear, setup_blocks(), {arg(k, o[0]), arg(rowinfo, o[1]), arg(pinfo, o[2])});
  }
}

void sieve_run_chunk(run_state* rs, uint64_t chunk_bits) {
  const uint32_t size = static_cast<uint32_t>(rs->sieve_size);
  const uint32_t bits = chunk_bits < size ? static_cast<uint32_t>(chunk_bits) : size;
  const unsigned blocks = (bits + (sieve_layout::SIEVE_SEGMENT_BITS - 1)) / sieve_layout::SIEVE_SEGMENT_BITS;
  unsigned char* candidate_bits = rs->d_candidate_bits;
  unsigned char* pinfo = rs->d_pinfo;
  const unsigned int row_count = sieve_rows;
  const auto o = seg_sieve_offsets(PTR);
  launch_and_wait(ZORV_KERNEL(SegSieve), blocks,
                  {arg(candidate_bits, o[0]), arg(pinfo, o[1]), arg(row_count, o[2])});
}

void sieve_clear_tail(run_state* rs, int32_t clear_from, int32_t clear_to) {
  unsigned int* candidate_bits = reinterpret_cast<unsigned int*>(rs->d_candidate_bits);
  const int from = clear_from;
  const int to = clear_to;
  const auto o = clr_sieve_offsets(PTR);
  launch_and_wait(ZORV_KERNEL(ClrSieve), 1, {arg(candidate_bits, o[0]), arg(from, o[1]), arg(to, o[2])});
}

void sieve_advance(run_state* rs) {
  const int advance_bits = rs->sieve_size;
  int* rowinfo = rs->d_rowinfo;
  unsigned char* pinfo = rs->d_pinfo;
  const auto o = advance_offsets(PTR);
  launch_and_wait(ZORV_KERNEL(AdvanceBitToClear), setup_blocks(),
                  {arg(advance_bits, o[0]), arg(rowinfo, o[1]), arg(pinfo, o[2])});
}
