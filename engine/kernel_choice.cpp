#include "engine/kernel_choice.h"

#include <cstdio>
#include <cstdlib>

#include "common/constants.h"
#include "common/run_state.h"
#include "device/int96.h"
#include "device/runtime.h"
#include "factor_kernels/tf_barrett96_gs.h"

namespace {


#define ROW(fermat, family, w, highest, subtrahend, name) \
  { #name, family, fermat, w, highest, (subtrahend) != 0, subtrahend, &ZORV_KERNEL(name) }

// Each family's kernels in the order they are tried; a kernel serves the bit
// levels up to its highest one.
const factor_kernel kernel_table[] = {
    ROW(1, "F0_31", 89, 89, 63, tarnek_barrett89_F0_31gs),
    ROW(1, "F0_31", 96, 96, 0, tarnek_barrett96_F0_31gs),
    ROW(1, "F32_63", 89, 89, 63, tarnek_barrett89_F32_63gs),
    ROW(1, "F32_63", 96, 96, 0, tarnek_barrett96_F32_63gs),
    ROW(1, "F32_63", 108, 108, 0, tarnek_barrett108_F32_63gs),
    ROW(1, "F32_63", 120, 120, 95, tarnek_barrett120_F32_63gs),
    ROW(1, "F32_63", 128, 128, 0, tarnek_barrett128_F32_63gs),
    ROW(1, "F64_95", 108, 108, 0, tarnek_barrett108_F64_95gs),
    ROW(1, "F64_95", 120, 120, 95, tarnek_barrett120_F64_95gs),
    ROW(1, "F64_95", 128, 128, 0, tarnek_barrett128_F64_95gs),
    ROW(1, "F64_95", 140, 140, 0, tarnek_barrett140_F64_95gs),
    ROW(1, "F64_95", 152, 152, 127, tarnek_barrett152_F64_95gs),
    ROW(1, "F64_95", 160, 160, 0, tarnek_barrett160_F64_95gs),
    ROW(1, "F96_127", 140, 140, 0, tarnek_barrett140_F96_127gs),
    ROW(1, "F96_127", 152, 152, 127, tarnek_barrett152_F96_127gs),
    ROW(1, "F96_127", 160, 160, 0, tarnek_barrett160_F96_127gs),
    ROW(1, "F96_127", 172, 172, 0, tarnek_barrett172_F96_127gs),
    ROW(1, "F96_127", 183, 183, 159, tarnek_barrett183_F96_127gs),
    ROW(1, "F128_159", 172, 172, 0, tarnek_barrett172_F128_159gs),
    ROW(1, "F128_159", 183, 183, 159, tarnek_barrett183_F128_159gs),
    ROW(1, "F128_159", 185, 185, 159, tarnek_barrett185_F128_159gs),
    ROW(1, "F128_159", 188, 188, 159, tarnek_barrett188_F128_159gs),
    ROW(0, "M31", 89, 89, 63, tarnek_barrett89_M31gs),
    ROW(0, "M31", 96, 96, 0, tarnek_barrett96_M31gs),
    ROW(0, "M61", 108, 108, 0, tarnek_barrett108_M61gs),
    ROW(0, "M61", 120, 120, 95, tarnek_barrett120_M61gs),
    ROW(0, "M61", 128, 125, 0, tarnek_barrett128_M61gs),
    ROW(0, "M89", 128, 128, 0, tarnek_barrett128_M89gs),
    ROW(0, "M89", 140, 140, 0, tarnek_barrett140_M89gs),
    ROW(0, "M89", 152, 152, 127, tarnek_barrett152_M89gs),
    ROW(0, "M89", 160, 153, 0, tarnek_barrett160_M89gs),
    ROW(0, "M107", 152, 152, 127, tarnek_barrett152_M107gs),
    ROW(0, "M107", 160, 160, 0, tarnek_barrett160_M107gs),
    ROW(0, "M107", 172, 172, 0, tarnek_barrett172_M107gs),
    ROW(0, "M127", 183, 183, 159, tarnek_barrett183_M127gs),
    ROW(0, "M127", 185, 185, 159, tarnek_barrett185_M127gs),
    ROW(0, "M127", 188, 188, 159, tarnek_barrett188_M127gs),
};
#undef ROW

constexpr int KERNEL_COUNT = sizeof kernel_table / sizeof kernel_table[0];
static_assert(KERNEL_COUNT == 37, "37 kernels");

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

// Lays each parameter at the next multiple of its alignment, as the kernel's
// parameter block has it; remembers a refused argument.
struct parameter_block {
  size_t offset = 0;
  bool refused = false;
  void put(const void* value, size_t size, size_t alignment) {
    offset = (offset + alignment - 1) / alignment * alignment;
    if (!refused && cudaSetupArgument(value, size, offset) != cudaSuccess) refused = true;
    offset += size;
  }
};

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
  if (cudaConfigureCall(dim3(static_cast<unsigned>(chunk_blocks), 1, 1), dim3(THREADS_PER_BLOCK, 1, 1),
                        survivor_list_bytes, 0) != cudaSuccess)
    return;
  parameter_block params;
  if (k->is_fermat) {
    const uint32_t exponent = rs->exponent;
    params.put(&exponent, sizeof exponent, alignof(uint32_t));
  }
  const int96 first_k = make_int96(chunk_first_k);
  params.put(&first_k, sizeof first_k, alignof(int96));
  const void* candidate_bits = rs->d_candidate_bits;
  params.put(&candidate_bits, sizeof candidate_bits, alignof(void*));
  const uint32_t block_bits = static_cast<uint32_t>(rs->sieve_process_size);
  params.put(&block_bits, sizeof block_bits, alignof(uint32_t));
  const void* result_buffer = rs->d_RES;
  params.put(&result_buffer, sizeof result_buffer, alignof(void*));
  if (k->takes_bit_min_offset) {
    const uint32_t offset = kernel_bit_min_offset(k, rs->bit_min);
    params.put(&offset, sizeof offset, alignof(uint32_t));
  }
  if (params.refused) return;
  cudaLaunch(*k->kernel_id);
}
