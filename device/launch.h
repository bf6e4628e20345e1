// One kernel launch from host code, by the three steps of the runtime:
// configure the call, pass each argument at its offset in the kernel's
// parameter block, launch. The offsets come from the kernel's own parameter
// types (param_layout), which its identifier carries, and each argument is
// converted to its parameter's type first.
#pragma once

#include <cstddef>
#include <type_traits>

#include "device/kernel_entry.h"
#include "device/runtime.h"

namespace zorv::device {

// Queues kernel `kernel` on the default stream. A failed configuration or
// argument skips the rest; the result is that of the step that failed, or of
// cudaLaunch.
template <typename... P>
cudaError_t launch(const kernel_ref<P...>& kernel, dim3 grid, dim3 block, std::size_t shared_bytes,
                   std::type_identity_t<P>... args) {
  cudaError_t e = cudaConfigureCall(grid, block, shared_bytes, 0);
  if (e != cudaSuccess) return e;
  using layout = typename kernel_ref<P...>::layout;
  const void* const values[] = {&args..., nullptr};
  for (std::size_t i = 0; i < layout::count; ++i) {
    e = cudaSetupArgument(values[i], layout::sizes[i], layout::offsets.at[i]);
    if (e != cudaSuccess) return e;
  }
  return cudaLaunch(kernel.id);
}

}  // namespace zorv::device
