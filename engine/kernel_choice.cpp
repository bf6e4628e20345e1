#include "engine/kernel_choice.h"

#include <cstdio>
#include <cstdlib>

#include "common/run_state.h"
#include "device/grid_parts.h"
#include "factor_kernels/factor_launch.h"
#include "factor_kernels/kernel_list.h"
#if !defined(ZORV_CUDA)
#include "device/cpu/block_scheduler.h"
#endif

namespace {

// The most parts a block's survivors are cut into on the CPU device.
[[maybe_unused]] constexpr unsigned FACTOR_BLOCK_PARTS_MOST = 16;

#define ROW(W, FAMILY, KIND, L, FL, START, RED, OFFSET, SUBTRAHEND, HIGHEST)                               \
  {ZORV_FK_NAME_TEXT(W, FAMILY), #FAMILY, ZORV_FK_IS_FERMAT_##KIND, W, HIGHEST, (SUBTRAHEND) != 0, SUBTRAHEND, \
   &zorv::factor::launch_factor_kernel<ZORV_KERNEL(ZORV_FK_NAME(W, FAMILY))>,                              \
   &zorv::factor::factor_kernel_shared_limit<ZORV_KERNEL(ZORV_FK_NAME(W, FAMILY))>},

// Each family's kernels in the order they are tried; a kernel serves the bit
// levels up to its highest one.
const factor_kernel kernel_table[] = {ZORV_FACTOR_KERNELS(ROW)};
#undef ROW

constexpr int KERNEL_COUNT = sizeof kernel_table / sizeof kernel_table[0];

[[noreturn]] void no_kernel(const char* message) {
  std::printf("%s", message);
  std::exit(1);
}

// The family's name: by the exponent's range of 32 (generalized Fermat) or
// the exponent itself (double Mersenne); 0 when there is none.
const char* family_of(int is_fermat, uint32_t exponent) {
  if (is_fermat) {
    static const char* const ranges[] = {"F0_31", "F32_63", "F64_95", "F96_127", "F128_159"};
    return exponent < 160 ? ranges[exponent / 32] : nullptr;
  }
  switch (exponent) {
    case 31: return "M31";
    case 61: return "M61";
    case 89: return "M89";
    case 107: return "M107";
    case 127: return "M127";
    default: return nullptr;
  }
}

bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

}  // namespace

const factor_kernel* factor_kernel_table(int* count) {
  *count = KERNEL_COUNT;
  return kernel_table;
}

const factor_kernel* choose_factor_kernel(int is_fermat, uint32_t exponent, int stage_bit_max) {
  const char* family = family_of(is_fermat, exponent);
  if (family == nullptr) no_kernel(is_fermat ? "No kernel for that Fermat number\n" : "No such kernel!\n");
  for (const factor_kernel& k : kernel_table)
    if (same_text(k.family, family) && stage_bit_max <= k.highest_bit_level) return &k;
  no_kernel("No kernel for that bit level\n");
}

uint32_t kernel_bit_min_offset(const factor_kernel* k, int bit_min) {
  return static_cast<uint32_t>(bit_min) - static_cast<uint32_t>(k->bit_min_subtrahend);
}

void launch_factor_test(const run_state* rs, const factor_kernel* k, uint64_t chunk_first_k,
                        int chunk_blocks, size_t survivor_list_bytes) {
  zorv::factor::factor_launch a{};
  a.blocks = static_cast<unsigned>(chunk_blocks);
#if !defined(ZORV_CUDA)
  // A chunk of few blocks (a narrow class) would leave workers idle: its
  // blocks' survivors are tested in parts at once.
  a.parts = zorv::device::parts_for_workers(a.blocks, zorv::device::worker_count(), FACTOR_BLOCK_PARTS_MOST);
#endif
  a.shared_bytes = survivor_list_bytes;
  a.exponent = rs->exponent;
  a.chunk_first_k = chunk_first_k;
  a.candidate_bits = reinterpret_cast<const uint32_t*>(rs->d_candidate_bits);
  a.block_bits = static_cast<uint32_t>(rs->sieve_process_size);
  a.result_buffer = rs->d_RES;
  a.bit_min_offset = k->takes_bit_min_offset ? kernel_bit_min_offset(k, rs->bit_min) : 0;
  k->launch(a);
}
