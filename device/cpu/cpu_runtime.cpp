// The CPU device: the runtime operations of device/runtime.h on host memory.
//
// Device memory and pinned host memory are ordinary host memory; copies and
// memsets are synchronous; a launch runs the whole grid before it returns, so
// synchronisation has nothing left to wait for. The last-error state works as
// the CUDA runtime's: the first error since the last query is kept and
// cudaGetLastError returns and clears it.
//
// Test seam (read only here, nothing else in the program knows of it):
//   ZORV_CPU_RUNTIME_VERSION, ZORV_CPU_DRIVER_VERSION   versions to report
//   ZORV_CPU_COMPUTE_CAPABILITY                         e.g. "1.3" or "3.5"
//   ZORV_CPU_MAX_THREADS_PER_BLOCK                      e.g. 255
//   ZORV_CPU_FAIL          comma-separated: setdevice, hostalloc, malloc,
//                          kernelimage (no kernel runs on the device)
//   ZORV_CPU_FAIL_LAUNCH   a kernel name whose launches are refused
//   ZORV_CPU_THREADS       worker threads (at most the cores of the machine)
// and, for running tests on a device that hides less than it would:
//   ZORV_CPU_FIBER_ORDER   forward, reverse or random:<seed> (fiber_order.h)
//   ZORV_CPU_SHARED_GUARD  1: a write past a launch's dynamic shared memory
//                          fails the launch (shared_guard.h)
//   ZORV_CPU_MEMORY_PATTERN  1: new device and pinned host memory is filled
//                          with a pattern, as memory a GPU hands out is not
//                          zero either
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/cpu/block_scheduler.h"
#include "device/cpu/shared_guard.h"
#include "device/param_check.h"
#include "device/runtime.h"

namespace {

using zorv::device::grid_launch;
using zorv::device::kernel_desc;

cudaError_t pending_error = cudaSuccess;

cudaError_t record(cudaError_t e) {
  if (e != cudaSuccess && pending_error == cudaSuccess) pending_error = e;
  return e;
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return fallback;
  char* end = nullptr;
  const long x = std::strtol(v, &end, 10);
  return (end != v) ? static_cast<int>(x) : fallback;
}

bool seam_fails(const char* what) {
  const char* v = std::getenv("ZORV_CPU_FAIL");
  if (v == nullptr) return false;
  const std::string list = std::string(",") + v + ",";
  return list.find(std::string(",") + what + ",") != std::string::npos;
}

int cpu_clock_khz() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("cpu MHz", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) return static_cast<int>(std::atof(line.c_str() + colon + 1) * 1000.0);
    }
  }
  return 0;
}

constexpr unsigned char MEMORY_PATTERN_BYTE = 0xa5;

// New memory as the allocation gives it, or filled with the pattern.
void* fresh_memory(std::size_t bytes) {
  void* p = std::malloc(bytes ? bytes : 1);
  const char* v = std::getenv("ZORV_CPU_MEMORY_PATTERN");
  if (p != nullptr && v != nullptr && std::strcmp(v, "1") == 0) std::memset(p, MEMORY_PATTERN_BYTE, bytes);
  return p;
}

// Serial number of the launch, for the random fiber order.
unsigned long long launch_serial = 0;

// The launch being assembled by cudaConfigureCall and cudaSetupArgument.
struct pending_launch {
  bool configured = false;
  bool bad_argument = false;
  grid_launch launch{};
  std::size_t argument_end = 0;
  std::size_t argument_count = 0;
  zorv::device::given_argument arguments[zorv::device::MAX_LAUNCH_ARGUMENTS];
};
pending_launch next_launch;

}  // namespace

cudaError_t cudaRuntimeGetVersion(int* version) {
  *version = env_int("ZORV_CPU_RUNTIME_VERSION", ZORV_TOOLKIT_VERSION);
  return cudaSuccess;
}

cudaError_t cudaDriverGetVersion(int* version) {
  *version = env_int("ZORV_CPU_DRIVER_VERSION", ZORV_TOOLKIT_VERSION);
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (device != 0 || seam_fails("setdevice")) return record(cudaErrorInvalidDevice);
  return cudaSuccess;
}

cudaError_t zorv_get_device_properties(zorv_device_prop* prop, int device) {
  if (device != 0) return record(cudaErrorInvalidDevice);
  std::memset(prop, 0, sizeof *prop);
  std::snprintf(prop->name, sizeof prop->name, "zorv CPU device (emulated GPU, %d threads)",
                zorv::device::worker_count());
  prop->major = 2;
  prop->minor = 0;
  if (const char* cc = std::getenv("ZORV_CPU_COMPUTE_CAPABILITY")) {
    int major = 0, minor = 0;
    if (std::sscanf(cc, "%d.%d", &major, &minor) == 2) {
      prop->major = major;
      prop->minor = minor;
    }
  }
  prop->maxThreadsPerBlock = env_int("ZORV_CPU_MAX_THREADS_PER_BLOCK", zorv::device::MAX_THREADS_PER_BLOCK);
  prop->multiProcessorCount = zorv::device::worker_count();
  prop->clockRate = cpu_clock_khz();
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned) { return cudaSuccess; }
cudaError_t cudaThreadSetCacheConfig(cudaFuncCache) { return cudaSuccess; }

cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned) {
  *ptr = seam_fails("hostalloc") ? nullptr : fresh_memory(bytes);
  return *ptr ? cudaSuccess : record(cudaErrorMemoryAllocation);
}

cudaError_t cudaFreeHost(void* ptr) {
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** ptr, size_t bytes) {
  *ptr = seam_fails("malloc") ? nullptr : fresh_memory(bytes);
  return *ptr ? cudaSuccess : record(cudaErrorMemoryAllocation);
}

cudaError_t cudaFree(void* ptr) {
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind) {
  if (kind < cudaMemcpyHostToHost || kind > cudaMemcpyDefault) return record(cudaErrorInvalidMemcpyDirection);
  if (bytes == 0) return cudaSuccess;
  if (dst == nullptr || src == nullptr) return record(cudaErrorInvalidValue);
  std::memmove(dst, src, bytes);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* ptr, int value, size_t bytes) {
  if (bytes == 0) return cudaSuccess;
  if (ptr == nullptr) return record(cudaErrorInvalidValue);
  std::memset(ptr, value, bytes);
  return cudaSuccess;
}

cudaError_t cudaConfigureCall(dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t) {
  next_launch = pending_launch{};
  next_launch.configured = true;
  next_launch.launch.grid = grid;
  next_launch.launch.block = block;
  next_launch.launch.dynamic_shared_bytes = shared_bytes;
  return cudaSuccess;
}

cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset) {
  if (!next_launch.configured) return record(cudaErrorMissingConfiguration);
  if (offset + size > zorv::device::PARAM_BLOCK_BYTES || offset + size < offset ||
      next_launch.argument_count == zorv::device::MAX_LAUNCH_ARGUMENTS) {
    next_launch.bad_argument = true;
    return record(cudaErrorInvalidValue);
  }
  std::memcpy(next_launch.launch.params + offset, arg, size);
  next_launch.arguments[next_launch.argument_count++] = {offset, size};
  if (offset + size > next_launch.argument_end) next_launch.argument_end = offset + size;
  return cudaSuccess;
}

cudaError_t cudaLaunch(const void* kernel_id) {
  if (!next_launch.configured) return record(cudaErrorMissingConfiguration);
  grid_launch& l = next_launch.launch;
  next_launch.configured = false;
  if (next_launch.bad_argument) return record(cudaErrorInvalidValue);
  const kernel_desc* k = static_cast<const kernel_desc*>(kernel_id);
  if (k == nullptr) return record(cudaErrorInvalidDeviceFunction);
  l.kernel = k;

  // What a compute-capability-2.0 GPU refuses.
  const unsigned long long threads = 1ull * l.block.x * l.block.y * l.block.z;
  if (threads == 0 || threads > static_cast<unsigned long long>(zorv::device::MAX_THREADS_PER_BLOCK) ||
      l.block.x > 1024 || l.block.y > 1024 || l.block.z > 64 || l.grid.x == 0 || l.grid.y == 0 ||
      l.grid.z == 0 || l.grid.x > 65535 || l.grid.y > 65535 || l.grid.z > 1)
    return record(cudaErrorInvalidConfiguration);
  if (k->static_shared_bytes + l.dynamic_shared_bytes > zorv::device::SHARED_BYTES_PER_BLOCK)
    return record(cudaErrorInvalidConfiguration);
  if (next_launch.argument_end > k->param_bytes) return record(cudaErrorInvalidValue);
  // Every parameter at its own offset with its own size, and nothing else.
  std::size_t order[zorv::device::MAX_LAUNCH_ARGUMENTS];
  const auto param = [k](std::size_t i, std::size_t* offset, std::size_t* size) {
    if (i >= k->param_count) return false;
    *offset = k->param_offsets[i];
    *size = k->param_sizes[i];
    return true;
  };
  if (!zorv::device::match_arguments(next_launch.arguments, next_launch.argument_count, param, order))
    return record(cudaErrorInvalidValue);
  if (const char* refuse = std::getenv("ZORV_CPU_FAIL_LAUNCH"))
    if (std::strcmp(refuse, k->name) == 0) return record(cudaErrorLaunchFailure);

  l.order = zorv::device::fiber_order_from_environment();
  l.order.launch = ++launch_serial;
  l.shared_guard = zorv::device::shared_guard_from_environment();
  if (!zorv::device::run_grid(l)) return record(cudaErrorLaunchFailure);
  return cudaSuccess;
}

cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, const void* kernel_id) {
  const kernel_desc* k = static_cast<const kernel_desc*>(kernel_id);
  if (k == nullptr) return record(cudaErrorInvalidDeviceFunction);
  if (seam_fails("kernelimage")) return record(cudaErrorNoKernelImageForDevice);
  attr->sharedSizeBytes = k->static_shared_bytes;
  attr->maxThreadsPerBlock = zorv::device::MAX_THREADS_PER_BLOCK;
  attr->maxDynamicSharedSizeBytes =
      static_cast<int>(zorv::device::SHARED_BYTES_PER_BLOCK - k->static_shared_bytes);
  attr->binaryVersion = ZORV_LOWEST_CAPABILITY;
  return cudaSuccess;
}

// A block has the 48 KiB of compute capability 2.0; no more to opt in to.
cudaError_t zorv_max_dynamic_shared_bytes(const void* kernel_id, size_t* bytes) {
  cudaFuncAttributes a;
  const cudaError_t e = cudaFuncGetAttributes(&a, kernel_id);
  if (e != cudaSuccess) return e;
  *bytes = static_cast<size_t>(a.maxDynamicSharedSizeBytes);
  return cudaSuccess;
}

cudaError_t cudaThreadSynchronize() { return cudaSuccess; }

cudaError_t cudaGetLastError() {
  const cudaError_t e = pending_error;
  pending_error = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError() { return pending_error; }

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorMissingConfiguration: return "__global__ function call is not configured";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorUnknown: return "unknown error";
    case cudaErrorNoKernelImageForDevice: return "no kernel image is available for execution on the device";
  }
  return "unrecognized error code";
}
