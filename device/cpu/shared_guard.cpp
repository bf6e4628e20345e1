/*
 * Paints a range of shared memory with the guard byte and later scans it for the first byte that
 * differs.
 */
#include "device/cpu/shared_guard.h"

#include <cstdlib>
#include <cstring>

namespace zorv::device {

bool shared_guard_from_environment() {
  const char* v = std::getenv("ZORV_CPU_SHARED_GUARD");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

void shared_guard_fill(unsigned char* shared, std::size_t from, std::size_t to) {
  // With from beyond to, the unsigned difference would wrap to a huge length.
  if (from < to) std::memset(shared + from, SHARED_GUARD_BYTE, to - from);
}

std::size_t shared_guard_first_change(const unsigned char* shared, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (shared[i] != SHARED_GUARD_BYTE) return i;
  return to;
}

}  // namespace zorv::device
