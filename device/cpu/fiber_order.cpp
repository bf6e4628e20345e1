/*
 * Turns the environment setting into a fiber_order and writes one block's thread order for one
 * barrier interval. Parsing leaves launch at 0, so the caller must set it for random orders to
 * differ between launches. No state is kept between calls, so equal inputs give equal orders.
 */
#include "device/cpu/fiber_order.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zorv::device {

namespace {

// splitmix64: one step of a small, well-mixing generator.
uint64_t mix(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

fiber_order fiber_order_from_environment() {
  fiber_order o;
  const char* v = std::getenv("ZORV_CPU_FIBER_ORDER");
  if (v == nullptr || *v == '\0' || std::strcmp(v, "forward") == 0) return o;
  if (std::strcmp(v, "reverse") == 0) {
    o.kind = fiber_order::REVERSE;
    return o;
  }
  if (std::strncmp(v, "random:", 7) == 0 && v[7] != '\0') {
    char* end = nullptr;
    o.seed = std::strtoull(v + 7, &end, 10);
    // The number must reach the end of the text: random:12 is accepted, random:12x falls through
    // to the message and exit.
    if (*end == '\0') {
      o.kind = fiber_order::RANDOM;
      return o;
    }
  }
  std::fprintf(stderr, "CPU device: ZORV_CPU_FIBER_ORDER must be forward, reverse or random:<seed>, not \"%s\"\n", v);
  std::exit(2);
}

void arrange_fibers(const fiber_order& o, unsigned block, unsigned interval, unsigned* order, unsigned n) {
  switch (o.kind) {
    case fiber_order::FORWARD:
      for (unsigned i = 0; i < n; ++i) order[i] = i;
      return;
    case fiber_order::REVERSE:
      for (unsigned i = 0; i < n; ++i) order[i] = n - 1 - i;
      return;
    case fiber_order::RANDOM: {
      uint64_t state = o.seed;
      state = mix(state) ^ o.launch;
      // Mixing between the xors makes position count; a plain xor would give block 1, interval 2
      // the state of block 2, interval 1.
      state = mix(state) ^ block;
      state = mix(state) ^ interval;
      for (unsigned i = 0; i < n; ++i) order[i] = i;
      for (unsigned i = n; i > 1; --i) {  // Fisher-Yates
        // j is in 0..i-1, so slot i-1 may keep its own entry.
        const unsigned j = static_cast<unsigned>(mix(state) % i);
        const unsigned t = order[i - 1];
        order[i - 1] = order[j];
        order[j] = t;
      }
      return;
    }
  }
}

}  // namespace zorv::device
