// Where the tests' kernels run: on the CPU device, or in the CUDA variant of
// the build on a real GPU through the CUDA adapter.
#pragma once

#include <gtest/gtest.h>

namespace zorv::test {

#if defined(ZORV_CUDA)
constexpr bool ON_GPU = true;
#else
constexpr bool ON_GPU = false;
#endif

// A device the kernels can run on: always the CPU device; in the CUDA variant
// a GPU that the runtime and driver accept.
bool device_available();
// What the CUDA variant prints, once, when it finds no GPU.
const char* no_device_text();

}  // namespace zorv::test

// A test that needs a seam of the CPU device (its ZORV_CPU_* variables) or a
// result that only the CPU device guarantees bit for bit skips itself on a GPU.
#define ZORV_CPU_DEVICE_ONLY(reason) \
  if (::zorv::test::ON_GPU) GTEST_SKIP() << "on a GPU: " << (reason)
