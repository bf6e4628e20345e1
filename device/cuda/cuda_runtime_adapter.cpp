// The CUDA adapter: the operations of device/runtime.h that the current
// toolkit no longer has, on top of its runtime. Everything else is the
// toolkit's own.
#include <cstring>
#include <vector>

#include "device/runtime.h"

namespace {

// The launch being assembled by cudaConfigureCall and cudaSetupArgument.
struct pending_launch {
  bool configured = false;
  bool bad_argument = false;
  dim3 grid;
  dim3 block;
  size_t shared_bytes = 0;
  cudaStream_t stream = nullptr;
  alignas(16) unsigned char params[4096];
  std::vector<size_t> offsets;
};
pending_launch next_launch;

}  // namespace

cudaError_t cudaConfigureCall(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream) {
  next_launch.configured = true;
  next_launch.bad_argument = false;
  next_launch.grid = grid;
  next_launch.block = block;
  next_launch.shared_bytes = shared_bytes;
  next_launch.stream = stream;
  next_launch.offsets.clear();
  return cudaSuccess;
}

cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset) {
  if (!next_launch.configured) return cudaErrorMissingConfiguration;
  if (offset + size > sizeof next_launch.params) {
    next_launch.bad_argument = true;
    return cudaErrorInvalidValue;
  }
  std::memcpy(next_launch.params + offset, arg, size);
  next_launch.offsets.push_back(offset);
  return cudaSuccess;
}

cudaError_t cudaLaunch(const void* kernel_id) {
  if (!next_launch.configured) return cudaErrorMissingConfiguration;
  next_launch.configured = false;
  if (next_launch.bad_argument) return cudaErrorInvalidValue;
  std::vector<void*> args;
  for (size_t o : next_launch.offsets) args.push_back(next_launch.params + o);
  return cudaLaunchKernel(kernel_id, next_launch.grid, next_launch.block, args.data(),
                          next_launch.shared_bytes, next_launch.stream);
}

cudaError_t cudaThreadSynchronize() { return cudaDeviceSynchronize(); }

cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config) { return cudaDeviceSetCacheConfig(config); }

cudaError_t cudaGetDeviceProperties(zorv_device_prop* prop, int device) {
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
