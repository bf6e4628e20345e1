// The CPU device's own cost: 16384 blocks of 256 threads with six barriers
// each, against the same work without barriers, for several amounts of work
// per thread between barriers.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "device/kernel_entry.h"
#include "device/runtime.h"

ZORV_DECLARE_KERNEL_ID(barrier_work, unsigned*, unsigned);
ZORV_DECLARE_KERNEL_ID(plain_work, unsigned*, unsigned);

namespace {

double run(const void* kernel, unsigned* d_out, unsigned blocks, unsigned work) {
  const auto t0 = std::chrono::steady_clock::now();
  cudaConfigureCall(dim3(blocks), dim3(256), 0, 0);
  cudaSetupArgument(&d_out, sizeof d_out, 0);
  cudaSetupArgument(&work, sizeof work, sizeof d_out);
  cudaLaunch(kernel);
  cudaThreadSynchronize();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned blocks = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 16384;
  unsigned* d_out = nullptr;
  cudaMalloc(reinterpret_cast<void**>(&d_out), blocks * 256 * 4);
  zorv_device_prop p;
  zorv_get_device_properties(&p, 0);
  std::printf("%s, %u blocks of 256 threads, 6 barriers each\n", p.name, blocks);

  // work = 0: the layer's cost alone
  run(ZORV_KERNEL(barrier_work), d_out, blocks, 0);  // warm-up: worker threads and fiber stacks
  const double empty_b = run(ZORV_KERNEL(barrier_work), d_out, blocks, 0);
  const double empty_p = run(ZORV_KERNEL(plain_work), d_out, blocks, 0);
  const double per_block_us = empty_b / blocks * 1e6 * p.multiProcessorCount;
  const double per_barrier_ns = (empty_b - empty_p) / (blocks * 6.0) * 1e9 * p.multiProcessorCount;
  std::printf("no work: %.3f s with barriers, %.3f s without\n", empty_b, empty_p);
  std::printf("  per block (one worker): %.2f us, per block-wide barrier (256 fiber switches): %.2f us\n",
              per_block_us, per_barrier_ns / 1000.0);

  // calibrate the iterations for about 10 us of work per thread and round
  unsigned work = 1000;
  {
    const double t = run(ZORV_KERNEL(plain_work), d_out, 64, work);
    const double per_round_us = t * p.multiProcessorCount / (64 * 256 * 6.0) * 1e6;
    work = static_cast<unsigned>(work * 10.0 / (per_round_us > 0 ? per_round_us : 1));
    if (work == 0) work = 1;
  }
  const unsigned work_blocks = blocks / 16;  // keep the run short
  const double with_b = run(ZORV_KERNEL(barrier_work), d_out, work_blocks, work);
  const double without_b = run(ZORV_KERNEL(plain_work), d_out, work_blocks, work);
  std::printf("about 10 us of work per thread between barriers (%u iterations, %u blocks):\n", work,
              work_blocks);
  std::printf("  with barriers %.3f s, without %.3f s: the layer adds %.2f%%\n", with_b, without_b,
              (with_b / without_b - 1.0) * 100.0);
  cudaFree(d_out);
  return 0;
}
