// The CPU device's seams for faults that only a GPU would show: the order of a
// block's threads between barriers, the guard past a launch's dynamic shared
// memory, and new memory that is not zero.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"
#include "tests/device/test_kernels.h"

namespace {

// Sets an environment variable for the life of the object.
struct scoped_env {
  const char* name;
  scoped_env(const char* n, const char* value) : name(n) {
    if (value)
      setenv(n, value, 1);
    else
      unsetenv(n);
  }
  ~scoped_env() { unsetenv(name); }
};

// The tickets of one block of n threads: the position in which each thread
// ran before the barrier and after it.
struct tickets {
  std::vector<unsigned> before, after;
};
tickets run_tickets(unsigned n) {
  unsigned* d = nullptr;
  EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), (1 + 2 * n) * 4), cudaSuccess);
  cudaMemset(d, 0, (1 + 2 * n) * 4);
  EXPECT_EQ(zorv::device::launch(ZORV_KERNEL(thread_tickets), dim3(1), dim3(n), 0, d), cudaSuccess);
  std::vector<unsigned> h(1 + 2 * n);
  cudaMemcpy(h.data(), d, h.size() * 4, cudaMemcpyDeviceToHost);
  cudaFree(d);
  tickets t;
  for (unsigned i = 0; i < n; ++i) {
    t.before.push_back(h[1 + i]);
    t.after.push_back(h[1 + n + i] - n);
  }
  return t;
}

bool is_permutation_of_indices(const std::vector<unsigned>& v) {
  std::vector<bool> seen(v.size());
  for (unsigned x : v) {
    if (x >= v.size() || seen[x]) return false;
    seen[x] = true;
  }
  return true;
}

std::vector<unsigned> forward(unsigned n) {
  std::vector<unsigned> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = i;
  return v;
}
std::vector<unsigned> reverse(unsigned n) {
  std::vector<unsigned> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = n - 1 - i;
  return v;
}

TEST(CpuSeams, FixedFiberOrders) {
  struct row {
    const char* env;
    std::vector<unsigned> (*expected)(unsigned);
  };
  for (const row r : {row{nullptr, forward}, row{"forward", forward}, row{"reverse", reverse}}) {
    SCOPED_TRACE(r.env ? r.env : "(unset)");
    const scoped_env order("ZORV_CPU_FIBER_ORDER", r.env);
    for (unsigned n : {1u, 32u, 256u, 1000u}) {
      const tickets t = run_tickets(n);
      EXPECT_EQ(t.before, r.expected(n)) << n << " threads";
      EXPECT_EQ(t.after, r.expected(n)) << n << " threads";
    }
  }
}

// Each barrier interval gets its own permutation; another seed, other ones.
TEST(CpuSeams, RandomFiberOrder) {
  std::vector<std::vector<unsigned>> seen;
  for (const char* env : {"random:1", "random:2", "random:18446744073709551615"}) {
    SCOPED_TRACE(env);
    const scoped_env order("ZORV_CPU_FIBER_ORDER", env);
    const tickets t = run_tickets(256);
    ASSERT_TRUE(is_permutation_of_indices(t.before));
    ASSERT_TRUE(is_permutation_of_indices(t.after));
    EXPECT_NE(t.before, forward(256));
    EXPECT_NE(t.before, reverse(256));
    EXPECT_NE(t.before, t.after);
    for (const auto& s : seen) EXPECT_NE(t.before, s);
    seen.push_back(t.before);
  }
}

TEST(CpuSeamsDeathTest, UnknownFiberOrderEndsTheProcess) {
  for (const char* env : {"sideways", "random", "random:", "random:12x"}) {
    const scoped_env order("ZORV_CPU_FIBER_ORDER", env);
    EXPECT_EXIT(run_tickets(32), testing::ExitedWithCode(2), "ZORV_CPU_FIBER_ORDER") << env;
  }
}

// A write past the dynamic shared memory of the launch fails it with the
// guard on; without the guard the CPU device cannot see it.
TEST(CpuSeams, SharedMemoryGuard) {
  struct row {
    const char* guard;
    size_t dynamic_bytes;
    unsigned word;
    cudaError_t expected;
  };
  const row rows[] = {
      {"1", 1024, 255, cudaSuccess},
      {"1", 1024, 256, cudaErrorLaunchFailure},
      {"1", 1024, 12287, cudaErrorLaunchFailure},  // the last word of the 48 KiB
      {"1", 0, 0, cudaErrorLaunchFailure},
      {"1", 48 * 1024, 12287, cudaSuccess},
      {"0", 1024, 256, cudaSuccess},
      {nullptr, 1024, 256, cudaSuccess},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.guard ? r.guard : "(unset)") + ", " + std::to_string(r.dynamic_bytes) +
                 " bytes, word " + std::to_string(r.word));
    const scoped_env guard("ZORV_CPU_SHARED_GUARD", r.guard);
    cudaGetLastError();
    EXPECT_EQ(zorv::device::launch(ZORV_KERNEL(shared_write_at), dim3(3), dim3(64), r.dynamic_bytes, r.word),
              r.expected);
    EXPECT_EQ(cudaGetLastError(), r.expected);
  }
}

TEST(CpuSeams, NewMemoryWithAPattern) {
  const scoped_env pattern("ZORV_CPU_MEMORY_PATTERN", "1");
  unsigned char* d = nullptr;
  unsigned char* h = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), 400), cudaSuccess);
  ASSERT_EQ(cudaHostAlloc(reinterpret_cast<void**>(&h), 400, cudaHostAllocDefault), cudaSuccess);
  std::vector<unsigned char> back(400);
  cudaMemcpy(back.data(), d, 400, cudaMemcpyDeviceToHost);
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(back[i], 0xa5) << "device byte " << i;
    ASSERT_EQ(h[i], 0xa5) << "host byte " << i;
  }
  cudaFree(d);
  cudaFreeHost(h);
}

}  // namespace
