// The CUDA adapter: the operations of device/runtime.h that the current
// toolkit no longer has, on top of its runtime. Everything else is the
// toolkit's own.
#include <cstdint>
#include <cstring>

#include "device/param_check.h"
#include "device/runtime.h"

namespace {

using zorv::device::given_argument;
using zorv::device::MAX_LAUNCH_ARGUMENTS;

// The launch being assembled by cudaConfigureCall and cudaSetupArgument.
struct pending_launch {
  bool configured = false;
  bool bad_argument = false;
  dim3 grid;
  dim3 block;
  size_t shared_bytes = 0;
  cudaStream_t stream = nullptr;
  alignas(16) unsigned char params[4096];
  size_t argument_count = 0;
  given_argument arguments[MAX_LAUNCH_ARGUMENTS];
};
pending_launch next_launch;

// Makes the runtime's last error cudaErrorInvalidValue (unless an earlier
// error is still pending, which is then the one reported): asks for a
// parameter that no kernel has.
cudaError_t refuse_launch(const void* kernel_id) {
  if (cudaPeekAtLastError() == cudaSuccess) {
    size_t offset = 0;
    size_t size = 0;
    cudaFuncGetParamInfo(kernel_id, SIZE_MAX, &offset, &size);
  }
  return cudaErrorInvalidValue;
}

}  // namespace

cudaError_t cudaConfigureCall(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream) {
  next_launch.configured = true;
  next_launch.bad_argument = false;
  next_launch.grid = grid;
  next_launch.block = block;
  next_launch.shared_bytes = shared_bytes;
  next_launch.stream = stream;
  next_launch.argument_count = 0;
  return cudaSuccess;
}

cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset) {
  if (!next_launch.configured) return cudaErrorMissingConfiguration;
  if (offset + size > sizeof next_launch.params || offset + size < offset ||
      next_launch.argument_count == MAX_LAUNCH_ARGUMENTS) {
    next_launch.bad_argument = true;
    return cudaErrorInvalidValue;
  }
  std::memcpy(next_launch.params + offset, arg, size);
  next_launch.arguments[next_launch.argument_count++] = {offset, size};
  return cudaSuccess;
}

// The toolkit's launch takes the arguments as the kernel's parameter list, so
// each argument must be at the offset and of the size of one of the kernel's
// own parameters (as the fat binary records them); a launch with any other
// argument is refused with the last error set.
cudaError_t cudaLaunch(const void* kernel_id) {
  if (!next_launch.configured) return cudaErrorMissingConfiguration;
  next_launch.configured = false;
  if (next_launch.bad_argument) return refuse_launch(kernel_id);
  const auto param = [kernel_id](size_t i, size_t* offset, size_t* size) {
    if (i < next_launch.argument_count) return cudaFuncGetParamInfo(kernel_id, i, offset, size) == cudaSuccess;
    // Past the arguments the query is expected to fail; its error must not
    // stay behind. With an earlier error pending (which the class's error
    // check reports anyway) the question is not asked, since its error would
    // replace that one.
    if (cudaPeekAtLastError() != cudaSuccess) return false;
    if (cudaFuncGetParamInfo(kernel_id, i, offset, size) == cudaSuccess) return true;
    cudaGetLastError();
    return false;
  };
  size_t order[MAX_LAUNCH_ARGUMENTS];
  if (!zorv::device::match_arguments(next_launch.arguments, next_launch.argument_count, param, order))
    return refuse_launch(kernel_id);
  void* args[MAX_LAUNCH_ARGUMENTS];
  for (size_t i = 0; i < next_launch.argument_count; ++i)
    args[i] = next_launch.params + next_launch.arguments[order[i]].offset;
  return cudaLaunchKernel(kernel_id, next_launch.grid, next_launch.block, args, next_launch.shared_bytes,
                          next_launch.stream);
}

cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }

cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) { return cudaDeviceSetCacheConfig(config); }

cudaError_t zorv_get_device_properties(zorv_device_prop* prop, int device) {
  cudaDeviceProp p;
  const cudaError_t e = cudaGetDeviceProperties(&p, device);
  std::memset(prop, 0, sizeof *prop);
  if (e != cudaSuccess) return e;
  std::memcpy(prop->name, p.name, sizeof prop->name);
  prop->name[sizeof prop->name - 1] = '\0';
  prop->major = p.major;
  prop->minor = p.minor;
  prop->maxThreadsPerBlock = p.maxThreadsPerBlock;
  prop->multiProcessorCount = p.multiProcessorCount;
  if (cudaDeviceGetAttribute(&prop->clockRate, cudaDevAttrClockRate, device) != cudaSuccess) {
    prop->clockRate = 0;
    cudaGetLastError();
  }
  return cudaSuccess;
}

cudaError_t zorv_max_dynamic_shared_bytes(const void* kernel_id, size_t* bytes) {
  cudaFuncAttributes a;
  cudaError_t e = cudaFuncGetAttributes(&a, kernel_id);
  if (e != cudaSuccess) return e;
  int device = 0, optin = 0;
  if (cudaGetDevice(&device) != cudaSuccess ||
      cudaDeviceGetAttribute(&optin, cudaDevAttrMaxSharedMemoryPerBlockOptin, device) != cudaSuccess) {
    cudaGetLastError();
    optin = 0;
  }
  // Static and dynamic shared memory together stay within the opt-in limit.
  if (optin > 0 && static_cast<size_t>(optin) > a.sharedSizeBytes) {
    const size_t most = static_cast<size_t>(optin) - a.sharedSizeBytes;
    if (most > static_cast<size_t>(a.maxDynamicSharedSizeBytes)) {
      if (cudaFuncSetAttribute(kernel_id, cudaFuncAttributeMaxDynamicSharedMemorySize, static_cast<int>(most)) ==
          cudaSuccess) {
        *bytes = most;
        return cudaSuccess;
      }
      cudaGetLastError();  // keep the default limit
    }
  }
  *bytes = static_cast<size_t>(a.maxDynamicSharedSizeBytes);
  return cudaSuccess;
}
