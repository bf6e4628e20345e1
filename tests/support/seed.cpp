/*
 * Picks one seed per test_seed object, from the environment or the random device, and derives the
 * seeds of single cases from it.
 */
#include "tests/support/seed.h"

#include <cstdlib>
#include <random>

namespace zorv::test {

namespace {

uint64_t chosen_seed() {
  // Base 0 accepts prefixes: "0x10" is 16 and "010" is 8.
  if (const char* s = std::getenv("ZORV_TEST_SEED"); s && *s) return std::strtoull(s, nullptr, 0);
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

std::string replay_text(uint64_t seed) {
  return "random seed " + std::to_string(seed) + " (replay with ZORV_TEST_SEED=" + std::to_string(seed) + ")";
}

}  // namespace

// value_ is declared before trace_, so it is set by the time the replay text is built from it.
test_seed::test_seed() : value_(chosen_seed()), trace_(__FILE__, __LINE__, replay_text(value_)) {}

uint64_t test_seed::for_case(uint64_t n) const {
  // splitmix64 of seed + n: neighbouring cases get unrelated streams
  uint64_t z = value_ + (n + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace zorv::test
