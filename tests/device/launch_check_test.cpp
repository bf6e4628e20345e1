// Launch arguments against the kernel's own parameters: the typed launch lays
// each argument out where the kernel reads it, and a launch whose arguments
// are not exactly the kernel's parameters (offset and size each, in any call
// order) is refused with the last error set, without running the kernel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/launch.h"
#include "device/runtime.h"
#include "tests/device/test_kernels.h"

namespace {

// Runs one echoing kernel through both launch routes and judges each by what lands in device
// memory. An echo_buffer starts filled with a marker value, is handed to the kernel as its output
// pointer, and is copied back to the host afterwards. Accepted launches must leave the constants
// A, K, B and C there word by word; refused ones must leave the marker in all eight words.
constexpr unsigned UNTOUCHED = 0x5a5a5a5au;

struct echo_buffer {
  unsigned* d = nullptr;
  echo_buffer() {
    // EXPECT rather than ASSERT, because the ASSERT macros return from the function and can't be
    // used in a constructor.
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), 8 * 4), cudaSuccess);
    const std::vector<unsigned> fill(8, UNTOUCHED);
    cudaMemcpy(d, fill.data(), 8 * 4, cudaMemcpyHostToDevice);
  }
  ~echo_buffer() { cudaFree(d); }
  std::vector<unsigned> get() const {
    std::vector<unsigned> v(8);
    cudaMemcpy(v.data(), d, 8 * 4, cudaMemcpyDeviceToHost);
    return v;
  }
};

const int A = -7;
const int96 K{0x11111111u, 0x22222222u, 0x33333333u};
const unsigned B = 0xabcdef01u;
const unsigned long long C = 0x0123456789abcdefull;

// Takes the parameters as 32-bit words: A = -7 comes back as 0xfffffff9, and the 64-bit C fills
// two words, low half first. The eighth word is not checked.
void expect_echo(const std::vector<unsigned>& r) {
  EXPECT_EQ(r[0], static_cast<unsigned>(A));
  EXPECT_EQ(r[1], K.lo);
  EXPECT_EQ(r[2], K.mid);
  EXPECT_EQ(r[3], K.hi);
  EXPECT_EQ(r[4], B);
  EXPECT_EQ(r[5], 0x89abcdefu);
  EXPECT_EQ(r[6], 0x01234567u);
}

TEST(LaunchCheck, TypedLaunchPassesEveryArgumentAtItsOffset) {
  echo_buffer out;
  // Reading the last error also resets it, so the later check sees only what this launch left.
  cudaGetLastError();
  EXPECT_EQ(zorv::device::launch(ZORV_KERNEL(param_echo), dim3(1), dim3(32), 0, A, K, out.d, B, C), cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  expect_echo(out.get());
}

TEST(LaunchCheck, ArgumentsThatAreNotTheKernelsParametersAreRefused) {
  // param_echo(int a, int96 k, unsigned* out, unsigned b, unsigned long long c)
  constexpr auto at = zorv::device::param_offsets<decltype(ZORV_KERNEL(param_echo))>;
  struct arg {
    int which;  // 0 a, 1 k, 2 out, 3 b, 4 c
    size_t size;
    size_t offset;
  };
  const size_t P = sizeof(unsigned*);
  struct launch_case {
    const char* what;
    std::vector<arg> args;
    bool accepted;
  };
  // The duplicate case still passes five arguments, so counting them would not reveal it; offsets
  // and sizes have to be matched one by one.
  const launch_case cases[] = {
      {"declaration order", {{0, 4, at.at[0]}, {1, 12, at.at[1]}, {2, P, at.at[2]}, {3, 4, at.at[3]}, {4, 8, at.at[4]}},
       true},
      {"reverse order", {{4, 8, at.at[4]}, {3, 4, at.at[3]}, {2, P, at.at[2]}, {1, 12, at.at[1]}, {0, 4, at.at[0]}},
       true},
      {"pointer 4 bytes late",
       {{0, 4, at.at[0]}, {1, 12, at.at[1]}, {2, P, at.at[2] + 4}, {3, 4, at.at[3]}, {4, 8, at.at[4]}}, false},
      {"int96 passed as 8 bytes",
       {{0, 4, at.at[0]}, {1, 8, at.at[1]}, {2, P, at.at[2]}, {3, 4, at.at[3]}, {4, 8, at.at[4]}}, false},
      {"64-bit value at the unsigned's offset",
       {{0, 4, at.at[0]}, {1, 12, at.at[1]}, {2, P, at.at[2]}, {4, 8, at.at[3]}}, false},
      {"last parameter missing", {{0, 4, at.at[0]}, {1, 12, at.at[1]}, {2, P, at.at[2]}, {3, 4, at.at[3]}}, false},
      {"an argument too many",
       {{0, 4, at.at[0]}, {1, 12, at.at[1]}, {2, P, at.at[2]}, {3, 4, at.at[3]}, {4, 8, at.at[4]}, {3, 4, at.at[4] + 8}},
       false},
      {"one parameter twice, another missing",
       {{0, 4, at.at[0]}, {0, 4, at.at[0]}, {2, P, at.at[2]}, {3, 4, at.at[3]}, {4, 8, at.at[4]}}, false},
  };
  for (const launch_case& c : cases) {
    SCOPED_TRACE(c.what);
    echo_buffer out;
    // Arguments are copied from the address given, so the entry for `out` must point to a host
    // variable holding the device pointer.
    unsigned* d_out = out.d;
    const void* values[] = {&A, &K, &d_out, &B, &C};
    cudaGetLastError();
    ASSERT_EQ(cudaConfigureCall(dim3(1), dim3(32), 0, 0), cudaSuccess);
    // Even a wrong size or offset must be taken here without error; the refusal is expected only
    // from cudaLaunch, once the whole set is known.
    for (const arg& a : c.args) ASSERT_EQ(cudaSetupArgument(values[a.which], a.size, a.offset), cudaSuccess);
    const cudaError_t e = cudaLaunch(ZORV_KERNEL(param_echo));
    if (c.accepted) {
      EXPECT_EQ(e, cudaSuccess);
      EXPECT_EQ(cudaGetLastError(), cudaSuccess);
      expect_echo(out.get());
    } else {
      EXPECT_EQ(e, cudaErrorInvalidValue);
      EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue);
      EXPECT_EQ(out.get(), std::vector<unsigned>(8, UNTOUCHED)) << "the kernel ran";
    }
  }
}

}  // namespace
