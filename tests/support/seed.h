// The seed of a test's random numbers: ZORV_TEST_SEED when set (to replay a
// failure), else a fresh one for each run. While a test_seed lives, every
// failure of the test prints the seed and the setting that replays it.
//
//   const zorv::test::test_seed seed;
//   std::mt19937_64 rng(seed.value());          // or seed.for_case(GetParam())
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zorv::test {

class test_seed {
 public:
  test_seed();
  test_seed(const test_seed&) = delete;
  test_seed& operator=(const test_seed&) = delete;

  uint64_t value() const { return value_; }
  // A seed of its own for case n of a table or a parameterised test, drawn
  // from value(), so that the one printed seed replays every case.
  uint64_t for_case(uint64_t n) const;

 private:
  uint64_t value_;
  testing::ScopedTrace trace_;
};

}  // namespace zorv::test
