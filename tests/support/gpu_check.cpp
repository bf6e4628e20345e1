// Says once, before the tests of the CUDA variant run, which GPU they run on,
// or that there is none and the tests that launch kernels skip themselves.
#include <cstdio>

#include "device/runtime.h"
#include "tests/support/device_kind.h"

int main() {
  if (!zorv::test::device_available()) {
    std::printf("%s\n", zorv::test::no_device_text());
    return 0;
  }
  cudaDeviceProp prop;
  cudaGetDeviceProperties(&prop, 0);
  std::printf("The tests run on GPU 0: %s (compute capability %d.%d).\n", prop.name, prop.major, prop.minor);
  return 0;
}
