/*
 * Tries the units from largest to smallest and formats both bounds in the first one that divides
 * them.
 */
#include "report/k_range_text.h"

#include <cstdio>

void format_k_range(uint64_t k_min, uint64_t k_max, int stage_bit_max, char* out) {
  struct unit {
    uint64_t size;
    const char* suffix;
  };
  static constexpr unit units[] = {
      {1000000000000000ull, "P"}, {1000000000000ull, "T"}, {1000000000ull, "G"}, {1000000ull, "M"}, {1, ""}};
  for (const unit& u : units) {
    // Zero is a multiple of every size, so 0 and 5000000 give 0M to 5M; size 1 always matches.
    if (k_min % u.size == 0 && k_max % u.size == 0) {
      std::snprintf(out, K_RANGE_TEXT_BYTES, "k range: %llu%s to %llu%s (%d-bit factors)",
                    static_cast<unsigned long long>(k_min / u.size), u.suffix,
                    static_cast<unsigned long long>(k_max / u.size), u.suffix, stage_bit_max);
      return;
    }
  }
}
