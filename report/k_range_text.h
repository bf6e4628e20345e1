// The k-range text of a bit level's start line and result line, e.g.
// "k range: 2P to 3P (141-bit factors)": both bounds in the largest of the
// units P (10^15), T (10^12), G (10^9), M (10^6) that divides both, or in full.
#pragma once

#include <cstdint>

constexpr int K_RANGE_TEXT_BYTES = 80;  // the longest text is 71 characters

// Writes the text into out (room for K_RANGE_TEXT_BYTES characters).
void format_k_range(uint64_t k_min, uint64_t k_max, int stage_bit_max, char* out);
