/*
 * Builds one run_state on the first call, with settings read from a temporary zorv.ini, and
 * returns the same pointer from then on, so what one test changes in it the next one sees.
 */
#include "tests/support/device_run_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "device/runtime.h"
#include "files/settings.h"
#include "tests/support/scratch_dir.h"

namespace zorv::test {

run_state* device_run_state() {
  static run_state* rs = [] {
    scratch_dir settings_dir;
    // Declared after settings_dir, so it is destroyed first and the process leaves the directory
    // before that is deleted.
    working_directory wd(settings_dir.path());
    settings_dir.write("zorv.ini", "GPUSieveSize=4\nGPUSieveProcessSize=8\nGPUSievePrimes=5000\n");
    auto* s = new run_state;
    init_run_state(s);
    s->verbosity = 0;
    testing::internal::CaptureStdout();
    read_settings(s);
    testing::internal::GetCapturedStdout();
    cudaHostAlloc(reinterpret_cast<void**>(&s->h_RES), 400, 0);
    cudaMalloc(reinterpret_cast<void**>(&s->d_RES), 400);
    std::memset(s->h_RES, 0, 400);
    cudaMemset(s->d_RES, 0, 400);
    return s;
  }();
  return rs;
}

}  // namespace zorv::test
