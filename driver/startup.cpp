/*
 * Turns the command line into settings and a device number, checks that driver, runtime and device
 * suit the build, and allocates the result buffers. A failure prints its message and gives 1, with
 * which main ends the program. parse_options has to run first, because the verbosity it stores
 * decides how much the later steps print. check_device has to come before allocate_result_buffers,
 * since it selects the device on which the memory is allocated.
 */
#include "driver/startup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/constants.h"
#include "common/run_state.h"
#include "common/timer.h"
#include "device/runtime.h"
#include "driver/timertest.h"
#include "factor_kernels/result_buffer.h"
#include "sieve/gpusieve_kernels.h"

namespace {

// Threads per block of every kernel launch; the device must allow this many.

// A whole argument as a signed base-10 int: leading white space and a sign
// allowed, nothing after the digits, and within the range of int. An empty
// text converts to 0. Returns 1 on success.
int parse_int_argument(const char* text, int* out) {
  // strtol sets errno on overflow but doesn't reset it on success, so an ERANGE left from earlier
  // would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // "12x" leaves end at the x and is refused. Where long has 64 bits, 3000000000 converts without
  // ERANGE and only the INT_MAX comparison stops it; where long has 32 bits, ERANGE does. *out
  // stays unchanged on failure.
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  *out = static_cast<int>(v);
  return 1;
}

// Versions in CUDA's numbering: 4020 prints as 4.20, 5000 as 5.0.
int version_major(int version) { return version / 1000; }
int version_minor(int version) { return version % 100; }

// Shader cores per multiprocessor by compute capability; 0 where unknown.
int shader_cores_per_multiprocessor(int major, int minor) {
  // The count is used only for the printed total, so a capability not listed here is still
  // accepted by check_device.
  if (major == 2 && minor == 0) return 32;
  if (major == 2 && minor == 1) return 48;
  if (major == 3 && minor == 0) return 192;
  return 0;
}

}  // namespace

void report_cuda_error() {
  const cudaError_t e = cudaGetLastError();
  if (e != cudaSuccess) std::printf("  cudaGetLastError() returned %d: %s\n", static_cast<int>(e), cudaGetErrorString(e));
}

// Arguments are handled strictly from left to right: "-h" ends the scan before later ones are
// looked at, and of a repeated "-d" or "-v" the last value counts.
int parse_options(int argc, char** argv, run_state* rs, int* device_number) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0) {
      print_usage(argv[0]);
      return 0;
    } else if (std::strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no device number specified for option \"-d\"\n");
        return 1;
      }
      // ++i steps over the value, so it isn't read as an option itself. Any int passes here, even
      // a negative one; whether such a device exists is settled by cudaSetDevice in check_device.
      if (!parse_int_argument(argv[++i], device_number)) {
        std::printf("ERROR: can't parse <device number> for option \"-d\"\n");
        return 1;
      }
    } else if (std::strcmp(arg, "-nocheck") == 0) {
      rs->nocheck = 1;
    } else if (std::strcmp(arg, "-gs") == 0) {
      // accepted for compatibility: candidates are always sieved on the GPU
    } else if (std::strcmp(arg, "--timertest") == 0) {
      // Runs before check_device, so the clock test doesn't depend on a suitable device.
      run_timer_test();
      return 0;
    } else if (std::strcmp(arg, "-v") == 0) {
      if (i + 1 >= argc) {
        std::printf("ERROR: no verbosity level specified for option \"-v\"\n");
        return 1;
      }
      int v;
      if (!parse_int_argument(argv[++i], &v)) {
        std::printf("ERROR: can't parse verbosity level for option \"-v\"\n");
        return 1;
      }
      // Out-of-range levels are clamped with a warning instead of refused: 5 becomes 3 and -2
      // becomes 0, while 88 passes unchanged.
      if (v > 3 && v != 88) {  // 88: test mode, runs only the first classes and chunks
        std::printf("WARNING: maximum verbosity level is 3\n");
        v = 3;
      } else if (v < 0) {
        std::printf("WARNING: minumum verbosity level is 0\n");
        v = 0;
      }
      rs->verbosity = v;
    }
    // any other argument is ignored
  }
  return STARTUP_CONTINUE;
}

void print_build_info(const run_state* rs) {
  std::printf("zorv-tiq v%s (%dbit built)\n\n", VERSION_TEXT, static_cast<int>(sizeof(void*) * 8));
  if (rs->verbosity >= 1) {
    std::printf("Compiletime options\n");
    std::printf("  THREADS_PER_BLOCK         %u\n", THREADS_PER_BLOCK);
    std::printf("  MORE_CLASSES              enabled\n");
  }
}

int check_device(const run_state* rs, int device_number) {
  const int v = rs->verbosity;
  if (v >= 1) {
    std::printf("\nCUDA version info\n");
    std::printf("  binary compiled for CUDA  %d.%d\n", version_major(ZORV_TOOLKIT_VERSION),
                version_minor(ZORV_TOOLKIT_VERSION));
  }
  // The results of both queries aren't checked; a version left at 0 fails the comparisons below.
  int runtime_version = 0, driver_version = 0;
  cudaRuntimeGetVersion(&runtime_version);
  if (v >= 1)
    std::printf("  CUDA runtime version      %d.%d\n", version_major(runtime_version), version_minor(runtime_version));
  cudaDriverGetVersion(&driver_version);
  if (v >= 1)
    std::printf("  CUDA driver version       %d.%d\n", version_major(driver_version), version_minor(driver_version));

  // The driver may be newer than the toolkit version, but not older; the runtime, tested next,
  // must equal it exactly.
  if (driver_version < ZORV_TOOLKIT_VERSION) {
    std::printf("ERROR: current CUDA driver version is lower than the CUDA toolkit version used during compile!\n");
    std::printf("       Please update your graphics driver.\n");
    return 1;
  }
  if (runtime_version != ZORV_TOOLKIT_VERSION) {
    std::printf("ERROR: CUDA runtime version must match the CUDA toolkit version used during compile!\n");
    return 1;
  }

  // Selects the device for the calls that follow; the kernel query below depends on it.
  if (cudaSetDevice(device_number) != cudaSuccess) {
    std::printf("cudaSetDevice(%d) failed\n", device_number);
    report_cuda_error();
    return 1;
  }

  zorv_device_prop deviceinfo;
  // The property query's result isn't checked either. Zeroed fields make an unfilled record show 0
  // threads per block, which the THREADS_PER_BLOCK test refuses.
  std::memset(&deviceinfo, 0, sizeof deviceinfo);
  zorv_get_device_properties(&deviceinfo, device_number);
  if (v >= 1) {
    std::printf("\nCUDA device info\n");
    std::printf("  name                      %s\n", deviceinfo.name);
    std::printf("  compute capability        %d.%d\n", deviceinfo.major, deviceinfo.minor);
  }
  if (deviceinfo.major == 1) {
    std::printf("Sorry, devices with compute capability 1.x are not supported!\n");
    return 1;
  }
  if (v >= 1) {
    std::printf("  maximum threads per block %d\n", deviceinfo.maxThreadsPerBlock);
    const int cores = shader_cores_per_multiprocessor(deviceinfo.major, deviceinfo.minor);
    if (cores > 0)
      std::printf("  number of multiprocessors %d (%d shader cores)\n", deviceinfo.multiProcessorCount,
                  deviceinfo.multiProcessorCount * cores);
    else
      std::printf("  number of mutliprocessors %d (unknown number of shader cores)\n", deviceinfo.multiProcessorCount);
    // clockRate is in kHz: 1150000 prints as 1150MHz, and an unknown rate as 0MHz.
    std::printf("  clock rate                %dMHz\n", deviceinfo.clockRate / 1000);
  }
  if (deviceinfo.maxThreadsPerBlock < static_cast<int>(THREADS_PER_BLOCK)) {
    std::printf("\nERROR: THREADS_PER_BLOCK > deviceinfo.maxThreadsPerBlock\n");
    return 1;
  }

  // A device below the build's lowest architecture would fail at the first
  // launch: ask the runtime whether a kernel of the build runs on it.
  cudaFuncAttributes kernel_attributes;
  // Only the returned code matters, the attributes themselves aren't read. SegSieve stands for all
  // kernels of the build.
  const cudaError_t kernel_check = cudaFuncGetAttributes(&kernel_attributes, ZORV_KERNEL(SegSieve));
  if (kernel_check == cudaErrorNoKernelImageForDevice || kernel_check == cudaErrorInvalidDeviceFunction) {
    // Clears the pending error without printing it, as the message below already says what is
    // wrong.
    cudaGetLastError();
    std::printf("ERROR: this build has no kernels for compute capability %d.%d; the lowest it serves is %d.%d\n",
                deviceinfo.major, deviceinfo.minor, ZORV_LOWEST_CAPABILITY / 10, ZORV_LOWEST_CAPABILITY % 10);
    return 1;
  }
  if (kernel_check != cudaSuccess) {
    std::printf("ERROR: can't query the kernels of this build on the device\n");
    report_cuda_error();
    return 1;
  }

  // the host thread sleeps instead of spinning while it waits for the device
  cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync);
  if (v >= 1) std::printf("\n");
  return 0;
}

// Both buffers have RES_BYTES bytes. They stay allocated for the whole run, until release_buffers
// in driver/assignment_loop.cpp frees them.
int allocate_result_buffers(run_state* rs) {
  if (cudaHostAlloc(reinterpret_cast<void**>(&rs->h_RES), RES_BYTES, cudaHostAllocDefault) != cudaSuccess) {
    std::printf("ERROR: cudaHostAlloc(h_RES) failed\n");
    report_cuda_error();
    return 1;
  }
  if (cudaMalloc(reinterpret_cast<void**>(&rs->d_RES), RES_BYTES) != cudaSuccess) {
    std::printf("ERROR: cudaMalloc(d_RES) failed\n");
    report_cuda_error();
    return 1;
  }
  return 0;
}
