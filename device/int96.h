// A 96-bit unsigned integer as three 32-bit words, least significant first:
// the form in which the first k of a chunk or a class goes to the kernels.
// The host fills lo and mid from a 64-bit k and sets hi to 0.
#pragma once

#include <cstdint>

struct int96 {
  uint32_t lo;
  uint32_t mid;
  uint32_t hi;
};
static_assert(sizeof(int96) == 12 && alignof(int96) == 4, "int96 is 12 bytes with 4-byte alignment");

inline int96 make_int96(uint64_t k) {
  return int96{static_cast<uint32_t>(k), static_cast<uint32_t>(k >> 32), 0u};
}
