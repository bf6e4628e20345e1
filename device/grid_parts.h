// How finely the CPU device cuts a grid of few blocks: into how many parts
// (1 to `most`) to cut each of `units` equal pieces of work so that `workers`
// threads finish them soonest. The grid runs in rounds of `workers` blocks,
// each 1/parts of a unit, and each part costs a little of its own, so the
// fewest parts within an eighth of the least time. Many units keep 1: their
// last round is a small part of the whole.
#pragma once

#include <cstdint>

namespace zorv::device {

inline uint32_t parts_for_workers(uint32_t units, int workers, uint32_t most) {
  const uint64_t w = workers > 0 ? static_cast<uint64_t>(workers) : 1u;
  if (units == 0) return 1;
  // time(s) = rounds(s)/s, compared as products
  const auto rounds = [&](uint32_t s) { return (uint64_t{units} * s + w - 1) / w; };
  uint32_t best = 1;
  for (uint32_t s = 2; s <= most; ++s)
    if (rounds(s) * best < rounds(best) * s) best = s;
  for (uint32_t s = 1;; ++s)
    if (8 * rounds(s) * best <= 9 * rounds(best) * s) return s;
}

}  // namespace zorv::device
