// The GPU's prefix sum of a factor-test block's survivor counts, against the
// sums computed here: counts of every size up to a block's 65536 bits, whose
// sums wrap at 2^16. CI runs it again with the threads in reverse and random
// order, where a missing barrier shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"
#include "tests/factor_kernels/count_scan_kernel.h"
#include "tests/support/seed.h"

namespace {

TEST(CountScan, EveryCounterIsTheSumOfItsOwnAndAllBefore) {
  constexpr unsigned BLOCKS = 12;
  const zorv::test::test_seed seed;
  std::mt19937_64 rng(seed.value());
  std::vector<uint16_t> counts(BLOCKS * 256);
  for (unsigned b = 0; b < BLOCKS; ++b) {
    const unsigned most = b < 4 ? 1u : b < 8 ? 256u : 257u;  // sparse, full (65536 in all), wrapping
    for (unsigned t = 0; t < 256; ++t) counts[b * 256 + t] = static_cast<uint16_t>(rng() % (most + 1));
  }
  for (unsigned t = 0; t < 256; ++t) counts[5 * 256 + t] = 256;  // a block of 65536 survivors

  uint16_t* d = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), counts.size() * 2), cudaSuccess);
  cudaMemcpy(d, counts.data(), counts.size() * 2, cudaMemcpyHostToDevice);
  ASSERT_EQ(zorv::device::launch(ZORV_KERNEL(count_scan), dim3(BLOCKS), dim3(256), 0, d), cudaSuccess);
  std::vector<uint16_t> sums(counts.size());
  cudaMemcpy(sums.data(), d, sums.size() * 2, cudaMemcpyDeviceToHost);
  cudaFree(d);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);

  for (unsigned b = 0; b < BLOCKS; ++b) {
    uint16_t sum = 0;
    for (unsigned t = 0; t < 256; ++t) {
      sum = static_cast<uint16_t>(sum + counts[b * 256 + t]);
      ASSERT_EQ(sums[b * 256 + t], sum) << "block " << b << " thread " << t;
    }
  }
}

}  // namespace
