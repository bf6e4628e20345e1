/*
 * Asks the CUDA runtime for a device count in the CUDA variant, and answers yes without a query
 * otherwise.
 */
#include "tests/support/device_kind.h"

#include "device/runtime.h"

namespace zorv::test {

bool device_available() {
#if defined(ZORV_CUDA)
  int count = 0;
  const bool ok = cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
  // Reading the last error also resets it, so a failed count isn't reported by a later check.
  cudaGetLastError();
  return ok;
#else
  return true;
#endif
}

const char* no_device_text() {
  return "No CUDA GPU that this build's runtime and driver accept: the tests that launch kernels are skipped.";
}

}  // namespace zorv::test
