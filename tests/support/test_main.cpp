// The main of every test program. A program whose tests launch kernels is
// built with ZORV_TEST_NEEDS_DEVICE: in the CUDA variant, without a GPU, it
// runs none of them and reports itself skipped instead of failing.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/device_kind.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#if defined(ZORV_TEST_NEEDS_DEVICE)
  if (!GTEST_FLAG_GET(list_tests) && !zorv::test::device_available()) {
    std::printf("[  SKIPPED ] %s\n", zorv::test::no_device_text());
    return 0;
  }
#endif
  return RUN_ALL_TESTS();
}
