// Host side of a factor-test launch: the values of one launch, and for each
// kernel of kernel_list.h a launcher that passes them in the kernel's own
// parameter order and types (launch_factor_kernel<ZORV_KERNEL(name)>).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "device/int96.h"
#include "device/launch.h"
#include "factor_kernels/factor_launcher.h"
#include "factor_kernels/tf_barrett96_gs.h"

namespace zorv::factor {

struct factor_launch {
  unsigned blocks;                // grid (blocks, parts, 1)
  unsigned parts = 1;             // CPU device: each block's survivors tested in this many parts at once
  std::size_t shared_bytes;       // the survivor list
  uint32_t exponent;              // generalized Fermat kernels only
  uint64_t chunk_first_k;
  const uint32_t* candidate_bits;  // device memory
  uint32_t block_bits;
  uint32_t* result_buffer;        // device memory
  uint32_t bit_min_offset;        // kernels that take it only; its 32-bit pattern
};


namespace launch_detail {

using device::kernel_ref;

inline cudaError_t run(const kernel_ref<uint32_t, int96, const uint32_t*, uint32_t, uint32_t*>& k,
                       const factor_launch& a) {
  return device::launch(k, dim3(a.blocks, a.parts), dim3(THREADS_PER_BLOCK), a.shared_bytes, a.exponent,
                        make_int96(a.chunk_first_k), a.candidate_bits, a.block_bits, a.result_buffer);
}
template <typename OFFSET>
cudaError_t run(const kernel_ref<uint32_t, int96, const uint32_t*, uint32_t, uint32_t*, OFFSET>& k,
                const factor_launch& a) {
  return device::launch(k, dim3(a.blocks, a.parts), dim3(THREADS_PER_BLOCK), a.shared_bytes, a.exponent,
                        make_int96(a.chunk_first_k), a.candidate_bits, a.block_bits, a.result_buffer,
                        static_cast<OFFSET>(a.bit_min_offset));
}
inline cudaError_t run(const kernel_ref<int96, const uint32_t*, uint32_t, uint32_t*>& k, const factor_launch& a) {
  return device::launch(k, dim3(a.blocks, a.parts), dim3(THREADS_PER_BLOCK), a.shared_bytes,
                        make_int96(a.chunk_first_k), a.candidate_bits, a.block_bits, a.result_buffer);
}
inline cudaError_t run(const kernel_ref<int96, const uint32_t*, uint32_t, uint32_t*, uint32_t>& k,
                       const factor_launch& a) {
  return device::launch(k, dim3(a.blocks, a.parts), dim3(THREADS_PER_BLOCK), a.shared_bytes,
                        make_int96(a.chunk_first_k), a.candidate_bits, a.block_bits, a.result_buffer,
                        a.bit_min_offset);
}

// The parameter offsets of the four shapes, in 64-bit and 32-bit builds.
constexpr bool P64 = sizeof(void*) == 8;
using gf_offset_kernel = kernel_ref<uint32_t, int96, const uint32_t*, uint32_t, uint32_t*, uint32_t>;
using mm_offset_kernel = kernel_ref<int96, const uint32_t*, uint32_t, uint32_t*, uint32_t>;
constexpr auto gf_at = device::param_offsets<gf_offset_kernel>;
constexpr auto mm_at = device::param_offsets<mm_offset_kernel>;
static_assert(gf_at.at[0] == 0 && gf_at.at[1] == 4 && gf_at.at[2] == 16 && gf_at.at[3] == (P64 ? 24 : 20) &&
              gf_at.at[4] == (P64 ? 32 : 24) && gf_at.at[5] == (P64 ? 40 : 28));
static_assert(mm_at.at[0] == 0 && mm_at.at[1] == (P64 ? 16 : 12) && mm_at.at[2] == (P64 ? 24 : 16) &&
              mm_at.at[3] == (P64 ? 32 : 20) && mm_at.at[4] == (P64 ? 40 : 24));
static_assert(device::param_offsets<kernel_ref<uint32_t, int96, const uint32_t*, uint32_t, uint32_t*, int32_t>>
                  .at[5] == gf_at.at[5]);

}  // namespace launch_detail

// The launcher of kernel K (one of the identifiers of tf_barrett96_gs.h): the
// result of the launch as the runtime's error number (0: queued).
template <const auto& K>
int launch_factor_kernel(const factor_launch& a) {
  return static_cast<int>(launch_detail::run(K, a));
}

// The shared-memory limit of kernel K, as the device layer tells it.
template <const auto& K>
int factor_kernel_shared_limit(std::size_t* bytes) {
  return static_cast<int>(zorv_max_dynamic_shared_bytes(K.id, bytes));
}

}  // namespace zorv::factor
