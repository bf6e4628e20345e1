// The device runtime as the host code sees it: the CUDA runtime operations the
// program uses, under their CUDA names.
//
// Two implementations, chosen at build time:
//   - the CPU device (default): device/cpu, an emulated GPU of compute
//     capability 2.0 whose blocks run on all cores and whose threads run as
//     fibers; no CUDA header or library is involved;
//   - the CUDA adapter (ZORV_CUDA): the toolkit's own runtime, plus the few
//     operations of the older runtime that the program is written against
//     (the three-step launch, the thread-level synchronisation and cache
//     preference), mapped onto their current equivalents.
#pragma once

#include <cstddef>

#if defined(ZORV_CUDA)

#include <cuda_runtime.h>

#else  // the CPU device

struct dim3 {
  unsigned x, y, z;
  constexpr dim3(unsigned vx = 1, unsigned vy = 1, unsigned vz = 1) : x(vx), y(vy), z(vz) {}
};

// Error codes with the numbers the CUDA runtime gives them.
enum cudaError {
  cudaSuccess = 0,
  cudaErrorMissingConfiguration = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorLaunchFailure = 4,
  cudaErrorLaunchOutOfResources = 7,
  cudaErrorInvalidDeviceFunction = 8,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidDevice = 10,
  cudaErrorInvalidValue = 11,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInsufficientDriver = 35,
  cudaErrorNoDevice = 38,
  cudaErrorUnknown = 30,
  cudaErrorNoKernelImageForDevice = 209,
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

enum cudaFuncCache {
  cudaFuncCachePreferNone = 0,
  cudaFuncCachePreferShared = 1,
  cudaFuncCachePreferL1 = 2,
  cudaFuncCachePreferEqual = 3,
};

typedef struct zorv_cpu_stream* cudaStream_t;

#define cudaDeviceScheduleAuto 0
#define cudaDeviceScheduleSpin 1
#define cudaDeviceScheduleYield 2
#define cudaDeviceScheduleBlockingSync 4
#define cudaHostAllocDefault 0

// What the program reads of a kernel's attributes.
struct cudaFuncAttributes {
  size_t sharedSizeBytes;         // static shared memory of a block
  int maxThreadsPerBlock;
  int maxDynamicSharedSizeBytes;  // the most dynamic shared memory a launch may ask for
  int binaryVersion;              // compute capability of the kernel's code, 10*major+minor
};

cudaError_t cudaRuntimeGetVersion(int* version);
cudaError_t cudaDriverGetVersion(int* version);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaSetDeviceFlags(unsigned flags);
cudaError_t cudaHostAlloc(void** ptr, size_t bytes, unsigned flags);
cudaError_t cudaFreeHost(void* ptr);
cudaError_t cudaMalloc(void** ptr, size_t bytes);
cudaError_t cudaFree(void* ptr);
cudaError_t cudaMemcpy(void* dst, const void* src, size_t bytes, cudaMemcpyKind kind);
cudaError_t cudaMemset(void* ptr, int value, size_t bytes);
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, const void* kernel_id);
cudaError_t cudaGetLastError();
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);

#endif  // ZORV_CUDA

// The properties of a device that the program reads, filled the same way in
// both builds (the current toolkit no longer keeps the clock rate in its own
// property record). The function has a name of its own, since the record is
// not the toolkit's.
struct zorv_device_prop {
  char name[256];
  int major;
  int minor;
  int maxThreadsPerBlock;
  int multiProcessorCount;
  int clockRate;  // kHz, 0 where unknown
};
cudaError_t zorv_get_device_properties(zorv_device_prop* prop, int device);

// The most dynamic shared memory one block of the kernel can be given on the
// current device, into *bytes: the device's shared memory per block less the
// kernel's static part. Where the device lets a block have more than the
// 48 KiB every launch may use, the kernel is opted in to all of it first.
cudaError_t zorv_max_dynamic_shared_bytes(const void* kernel_id, size_t* bytes);

// The three-step launch: configure the execution, lay out each parameter at
// its offset in the parameter block, launch the kernel named by its
// identifier (ZORV_KERNEL(name), device/kernel_entry.h). cudaLaunch refuses
// (cudaErrorInvalidValue, also as the last error) a launch whose arguments
// are not exactly the kernel's parameters, each at its own offset with its
// own size (device/param_check.h). Host code launches through
// device/launch.h, which lays the arguments out from the kernel's types.
cudaError_t cudaConfigureCall(dim3 grid, dim3 block, size_t shared_bytes = 0, cudaStream_t stream = 0);
cudaError_t cudaSetupArgument(const void* arg, size_t size, size_t offset);
cudaError_t cudaLaunch(const void* kernel_id);
cudaError_t cudaThreadSynchronize();
cudaError_t cudaThreadSetCacheConfig(cudaFuncCache config);

// The runtime version the program was built for, in CUDA's numbering (4020 for
// 4.2): what the runtime must equal and the driver must not be below.
#if defined(ZORV_CUDA)
constexpr int ZORV_TOOLKIT_VERSION = CUDART_VERSION;
#else
constexpr int ZORV_TOOLKIT_VERSION = 4020;
#endif

// The lowest compute capability the build has kernels for, 10*major+minor:
// the lowest real architecture of the CUDA build, 2.0 for the CPU device.
#if defined(ZORV_CUDA)
constexpr int ZORV_LOWEST_CAPABILITY = ZORV_CUDA_LOWEST_ARCH;
#else
constexpr int ZORV_LOWEST_CAPABILITY = 20;
#endif
