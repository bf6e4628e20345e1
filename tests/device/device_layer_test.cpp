// The CPU device: launches, barriers, shared memory, atomics, refused
// configurations, the parameter block, memory operations and versions.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"
#include "tests/device/test_kernels.h"

namespace {

// A device buffer of n words, filled from and read back into host vectors.
struct device_words {
  unsigned* d = nullptr;
  size_t n;
  // The buffer starts at zero. The atomic counters start from that, and the tests of refused
  // launches rely on it to see that no kernel wrote. EXPECT is used because GoogleTest's ASSERT
  // macros return from the function, which a constructor does not allow.
  explicit device_words(size_t words) : n(words) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), n * 4), cudaSuccess);
    cudaMemset(d, 0, n * 4);
  }
  // The object owns d, so kernels are handed the raw pointer and the object itself is not copied.
  ~device_words() { cudaFree(d); }
  // Copies as many words as v holds, not n, so v must not be longer than the buffer.
  void put(const std::vector<unsigned>& v) { cudaMemcpy(d, v.data(), v.size() * 4, cudaMemcpyHostToDevice); }
  // Reads back the whole buffer. AtomicsFromManyBlocks calls this straight after its launch,
  // without a cudaThreadSynchronize, and so relies on the copy coming after the kernel's work.
  std::vector<unsigned> get() const {
    std::vector<unsigned> v(n);
    cudaMemcpy(v.data(), d, n * 4, cudaMemcpyDeviceToHost);
    return v;
  }
};

// Launches a kernel whose only parameter is one pointer, at offset 0. The launch's own result is
// not checked here: callers take it from cudaGetLastError. A failed ASSERT leaves only this
// helper, not the test that called it.
void launch_pointer(const void* kernel, dim3 grid, dim3 block, size_t shared, unsigned* p) {
  // This has to succeed even for the shapes that RefusedConfigurations passes. Their refusal is
  // expected as the pending error after the launch.
  ASSERT_EQ(cudaConfigureCall(grid, block, shared, 0), cudaSuccess);
  ASSERT_EQ(cudaSetupArgument(&p, sizeof p, 0), cudaSuccess);
  cudaLaunch(kernel);
  cudaThreadSynchronize();
}

TEST(DeviceLayer, BlockPrefixSumWithBarriers) {
  const unsigned blocks = 40;
  std::vector<unsigned> v(blocks * 256);
  // Scattered values below 1000. A block's sum stays under 256 * 1000, so the expected sums cannot
  // overflow.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned>((i * 7919) % 1000);
  device_words d(v.size());
  d.put(v);
  launch_pointer(ZORV_KERNEL(block_prefix_sum), dim3(blocks), dim3(256), 0, d.d);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const auto r = d.get();
  for (unsigned b = 0; b < blocks; ++b) {
    // The sum starts again for each block, so a value leaking in from a neighbouring block would
    // show.
    unsigned sum = 0;
    for (unsigned t = 0; t < 256; ++t) {
      sum += v[b * 256 + t];
      ASSERT_EQ(r[b * 256 + t], sum) << "block " << b << " thread " << t;
    }
  }
}

TEST(DeviceLayer, WarpSynchronisedPrefixSum) {
  std::vector<unsigned> v(256);
  std::iota(v.begin(), v.end(), 1u);
  device_words d(256);
  d.put(v);
  launch_pointer(ZORV_KERNEL(warp_prefix_sum), dim3(1), dim3(256), 0, d.d);
  const auto r = d.get();
  for (unsigned t = 0; t < 256; ++t) {
    unsigned sum = 0;
    // t & ~31u is the first thread of t's warp of 32. For thread 37 the sum runs over threads 32
    // to 37, whose values 33 to 38 add up to 213.
    for (unsigned i = t & ~31u; i <= t; ++i) sum += v[i];
    ASSERT_EQ(r[t], sum) << "thread " << t;
  }
}

// Threads that end early run once and leave the barriers to the others.
TEST(DeviceLayer, ThreadsThatEndEarlyRunOnceAndBarriersStillHold) {
  const unsigned blocks = 20;
  // Two words per thread: how often it ran, and what it got from its neighbour.
  device_words d(blocks * 256 * 2);
  launch_pointer(ZORV_KERNEL(early_exits), dim3(blocks), dim3(256), 0, d.d);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const auto r = d.get();
  for (unsigned b = 0; b < blocks; ++b) {
    for (unsigned t = 0; t < 256; ++t) {
      const unsigned* o = &r[2 * (b * 256 + t)];
      ASSERT_EQ(o[0], 1u) << "block " << b << " thread " << t << " ran " << o[0] << " times";
      // The next thread within the same warp, wrapping at its end: 37 gives 38, and 63 gives 32.
      const unsigned next = (t & ~31u) | ((t + 1) & 31u);
      // Threads divisible by 3 end early and leave 0 in their second word, and a thread whose
      // neighbour ended early also finds 0. Thread 1 gets 1002 from thread 2, while thread 2 gets
      // 0 because thread 3 has ended.
      const unsigned want = t % 3 == 0 ? 0 : next % 3 == 0 ? 0 : 1000 + next;
      ASSERT_EQ(o[1], want) << "block " << b << " thread " << t;
    }
  }
}

TEST(DeviceLayer, DynamicSharedMemoryIsPerBlock) {
  const unsigned blocks = 64;
  device_words d(blocks * 256);
  // 256 * 4 bytes give each thread of the block one word of shared memory.
  launch_pointer(ZORV_KERNEL(dynamic_shared_mirror), dim3(blocks), dim3(256), 256 * 4, d.d);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const auto r = d.get();
  // Thread t holds its block's number times 1000 plus the index of the mirrored thread: in block
  // 2, thread 0 gets 2255. The index stays below 1000, so a word from another block's memory
  // cannot pass for the right one.
  for (unsigned b = 0; b < blocks; ++b)
    for (unsigned t = 0; t < 256; ++t) ASSERT_EQ(r[b * 256 + t], b * 1000 + 255 - t);
}

// Launches one after another, of grids from one block up to many blocks a
// worker: every block runs once, and reads what every block of the launch
// before wrote.
TEST(DeviceLayer, EachLaunchSeesAllBlocksOfTheOneBefore) {
  constexpr unsigned THREADS = 32, LAUNCHES = 21;
  for (unsigned blocks : {1u, 2u, 3u, 5u, 8u, 13u, 64u, 1000u}) {
    SCOPED_TRACE(blocks);
    const unsigned n = blocks * THREADS;
    std::vector<unsigned> want(n);
    std::iota(want.begin(), want.end(), 0u);
    device_words a(n), b(n);
    a.put(want);
    // The buffers swap roles with each launch. Launch l reads buffers[l % 2] and writes the other,
    // so a launch that started before the previous one had finished could read stale words.
    unsigned* buffers[2] = {a.d, b.d};
    for (unsigned l = 0; l < LAUNCHES; ++l) {
      ASSERT_EQ(zorv::device::launch(ZORV_KERNEL(neighbour_step), dim3(blocks), dim3(THREADS), 0, buffers[l % 2],
                                     buffers[(l + 1) % 2]),
                cudaSuccess);
      std::vector<unsigned> next(n);
      // Repeats the kernel's step on the host, reading the same thread of the next block, with the
      // last block wrapping to the first. With 2 blocks, word 0 after the first launch is 3 * 32 +
      // 1 + 0 = 97. The numbers outgrow 32 bits over 21 launches and wrap, which is well defined
      // for unsigned.
      for (unsigned i = 0; i < n; ++i) next[i] = 3 * want[(i + THREADS) % n] + 1 + i;
      want = next;
    }
    EXPECT_EQ(b.get(), want);  // LAUNCHES is odd: the last launch wrote b
  }
}

TEST(DeviceLayer, AtomicsFromManyBlocks) {
  device_words d(2);
  unsigned* counter = d.d;
  unsigned* wrapping = d.d + 1;
  ASSERT_EQ(cudaConfigureCall(dim3(1000), dim3(256), 0, 0), cudaSuccess);
  cudaSetupArgument(&counter, sizeof counter, 0);
  // The second pointer follows the first directly, so its offset is the size of a pointer in this
  // build.
  cudaSetupArgument(&wrapping, sizeof wrapping, sizeof counter);
  cudaLaunch(ZORV_KERNEL(atomic_counts));
  const auto r = d.get();
  // 1000 blocks of 256 threads, one addition each. A lost update would make the count smaller.
  EXPECT_EQ(r[0], 256000u);
  EXPECT_EQ(r[1], 256000u % 10u);  // atomicInc with limit 9 counts 0..9 and wraps
}

TEST(DeviceLayer, ParametersAreReadAtTheirOffsets) {
  device_words d(8);
  const int a = -7;
  const int96 k{0x11111111u, 0x22222222u, 0x33333333u};
  const unsigned b = 0xabcdef01u;
  const unsigned long long c = 0x0123456789abcdefull;
  unsigned* out = d.d;
  // CUDA's layout: int at 0, int96 (align 4) at 4, the pointer at 16 (its
  // alignment divides 16 in both builds), unsigned after it, the 64-bit value
  // at the next multiple of its alignment.
  const size_t off_out = 16;
  const size_t off_b = off_out + sizeof(void*);
  // Rounds the end of b up to the next multiple of the alignment. With 8-byte pointers b is at 24
  // and ends at 28, so c goes to 32. With 4-byte pointers b is at 20 and ends at 24, which is
  // already a multiple of 8.
  const size_t off_c = (off_b + 4 + alignof(unsigned long long) - 1) / alignof(unsigned long long) *
                       alignof(unsigned long long);
  ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(32), 0, 0), cudaSuccess);
  cudaSetupArgument(&a, 4, 0);
  cudaSetupArgument(&k, 12, 4);
  cudaSetupArgument(&out, sizeof out, off_out);
  cudaSetupArgument(&b, 4, off_b);
  cudaSetupArgument(&c, 8, off_c);
  cudaLaunch(ZORV_KERNEL(param_echo));
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  const auto r = d.get();
  EXPECT_EQ(r[0], static_cast<unsigned>(a));
  EXPECT_EQ(r[1], k.lo);
  EXPECT_EQ(r[2], k.mid);
  EXPECT_EQ(r[3], k.hi);
  EXPECT_EQ(r[4], b);
  // The 64-bit value comes back as two words, the low one first.
  EXPECT_EQ(r[5], 0x89abcdefu);
  EXPECT_EQ(r[6], 0x01234567u);
}

TEST(DeviceLayer, TwoDimensionalIndices) {
  const dim3 grid(3, 2), block(16, 4);
  // Eight words for each of 6 blocks of 64 threads.
  device_words d(8 * 6 * 64);
  launch_pointer(ZORV_KERNEL(index_record), grid, block, 0, d.d);
  const auto r = d.get();
  for (unsigned by = 0; by < 2; ++by)
    for (unsigned bx = 0; bx < 3; ++bx)
      for (unsigned ty = 0; ty < 4; ++ty)
        for (unsigned tx = 0; tx < 16; ++tx) {
          // x runs fastest, both among the blocks and among the threads of a block. Block (2, 1)
          // with thread (15, 3) is thread 5 * 64 + 63 = 383, the last record of the buffer.
          const unsigned* o = &r[8 * ((by * 3 + bx) * 64 + ty * 16 + tx)];
          ASSERT_EQ(o[0], tx);
          ASSERT_EQ(o[1], ty);
          ASSERT_EQ(o[2], bx);
          ASSERT_EQ(o[3], by);
          // The last four words are the same for every thread: the block's width and height, then
          // the grid's.
          ASSERT_EQ(o[4], 16u);
          ASSERT_EQ(o[5], 4u);
          ASSERT_EQ(o[6], 3u);
          ASSERT_EQ(o[7], 2u);
        }
}

// Launches a GPU of compute capability 2.0 refuses: nothing runs, the error
// stays pending until cudaGetLastError takes it.
TEST(DeviceLayer, RefusedConfigurations) {
  struct refused {
    const char* what;
    dim3 grid, block;
    size_t shared;
    const void* kernel;
  };
  // Each case goes just one past a limit: 1024 threads in a block, 65535 blocks in a dimension, 48
  // KiB of shared memory. In the last one the kernel's 1024 static bytes and the 48 KiB - 1023
  // dynamic ones add up to 48 KiB + 1.
  const refused cases[] = {
      {"1025 threads", dim3(1), dim3(1025), 0, ZORV_KERNEL(dynamic_shared_mirror)},
      {"65536 blocks", dim3(65536), dim3(256), 0, ZORV_KERNEL(dynamic_shared_mirror)},
      {"48 KiB + 1 of shared memory", dim3(1), dim3(256), 48 * 1024 + 1, ZORV_KERNEL(dynamic_shared_mirror)},
      {"static + dynamic above 48 KiB", dim3(1), dim3(256), 48 * 1024 - 1023, ZORV_KERNEL(block_prefix_sum)},
  };
  for (const auto& c : cases) {
    device_words d(256 * 2);
    // Drops any error still pending. The first error is the one kept, so an older one would hide
    // the refusal.
    cudaGetLastError();
    launch_pointer(c.kernel, c.grid, c.block, c.shared, d.d);
    // Peeking leaves the error in place. The first cudaGetLastError returns and clears it, and the
    // second finds success.
    EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidConfiguration) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << c.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << c.what;
    const auto r = d.get();
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](unsigned x) { return x == 0; })) << c.what << ": a kernel ran";
  }
  // exactly 48 KiB is allowed
  device_words d(256);
  launch_pointer(ZORV_KERNEL(dynamic_shared_mirror), dim3(1), dim3(256), 48 * 1024, d.d);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// What a kernel may be given: the block's 48 KiB less its static part, no
// more to opt in to on this device.
TEST(DeviceLayer, KernelAttributesAndSharedMemoryLimit) {
  struct row {
    const void* kernel;
    size_t static_bytes;
  };
  for (const row r : {row{ZORV_KERNEL(block_prefix_sum), 1024}, row{ZORV_KERNEL(dynamic_shared_mirror), 0}}) {
    cudaFuncAttributes a;
    ASSERT_EQ(cudaFuncGetAttributes(&a, r.kernel), cudaSuccess);
    EXPECT_EQ(a.sharedSizeBytes, r.static_bytes);
    // For block_prefix_sum that is 49152 - 1024 = 48128 bytes, and the helper below must report
    // the same number.
    EXPECT_EQ(a.maxDynamicSharedSizeBytes, static_cast<int>(48 * 1024 - r.static_bytes));
    EXPECT_EQ(a.binaryVersion, ZORV_LOWEST_CAPABILITY);
    size_t most = 0;
    ASSERT_EQ(zorv_max_dynamic_shared_bytes(r.kernel, &most), cudaSuccess);
    EXPECT_EQ(most, 48 * 1024 - r.static_bytes);
    // exactly that much is launched, one byte more is refused
    device_words d(256 * 2);
    launch_pointer(r.kernel, dim3(1), dim3(256), most, d.d);
    // Also clears the state, so that the error read after the next launch is that launch's own.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    launch_pointer(r.kernel, dim3(1), dim3(256), most + 1, d.d);
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration);
  }
  cudaFuncAttributes a;
  // The error is returned by the call and also left pending, as the next check shows.
  EXPECT_EQ(cudaFuncGetAttributes(&a, nullptr), cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDeviceFunction);
}

TEST(DeviceLayer, LastErrorKeepsTheFirstError) {
  cudaGetLastError();
  EXPECT_EQ(cudaSetDevice(1), cudaErrorInvalidDevice);
  // Whatever this copy reports, the pending error must still be the invalid device from the call
  // before.
  cudaMemcpy(nullptr, nullptr, 4, cudaMemcpyHostToDevice);
  EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidDevice);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  EXPECT_STRNE(cudaGetErrorString(cudaErrorInvalidConfiguration), "");
  EXPECT_STREQ(cudaGetErrorString(cudaSuccess), "no error");
}

TEST(DeviceLayer, MemoryCopiesAndMemset) {
  void* d = nullptr;
  ASSERT_EQ(cudaMalloc(&d, 400), cudaSuccess);
  uint32_t* h = nullptr;
  ASSERT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&h), 400, 0), cudaSuccess);
  for (unsigned i = 0; i < 100; ++i) h[i] = i * 3 + 1;
  cudaMemcpy(d, h, 400, cudaMemcpyHostToDevice);
  // Clears only the first word, which held 1 after the copy.
  cudaMemset(d, 0, 4);
  // The fill marks words that no copy has touched. Since back[1] still holds it at the end, the
  // 4-byte copy wrote no more than its 4 bytes.
  std::vector<uint32_t> back(100, 0xdeadbeef);
  // Source and destination are offset by 80 words, while the count of 80 is in bytes: the last 20
  // words.
  cudaMemcpy(back.data() + 80, static_cast<uint32_t*>(d) + 80, 80, cudaMemcpyDeviceToHost);
  cudaMemcpy(back.data(), d, 4, cudaMemcpyDeviceToHost);
  EXPECT_EQ(back[0], 0u);
  EXPECT_EQ(back[1], 0xdeadbeefu);
  for (unsigned i = 80; i < 100; ++i) EXPECT_EQ(back[i], i * 3 + 1);
  EXPECT_EQ(cudaFree(nullptr), cudaSuccess);
  cudaFree(d);
  cudaFreeHost(h);
}

TEST(DeviceLayer, VersionsAndProperties) {
  int rt = 0, drv = 0;
  cudaRuntimeGetVersion(&rt);
  cudaDriverGetVersion(&drv);
  // CUDA encodes a version as 1000 * major + 10 * minor, so 4020 is 4.2.
  EXPECT_EQ(rt, 4020);
  EXPECT_EQ(drv, 4020);
  EXPECT_EQ(cudaSetDevice(0), cudaSuccess);
  zorv_device_prop p;
  ASSERT_EQ(zorv_get_device_properties(&p, 0), cudaSuccess);
  EXPECT_EQ(p.major, 2);
  EXPECT_EQ(p.minor, 0);
  EXPECT_EQ(p.maxThreadsPerBlock, 1024);
  // Only a lower bound is checked here, while the properties around it are compared with fixed
  // values.
  EXPECT_GE(p.multiProcessorCount, 1);
  EXPECT_NE(std::strstr(p.name, "CPU"), nullptr);
  EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync), cudaSuccess);
  EXPECT_EQ(cudaThreadSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
}

}  // namespace
