// Decimal text of the 192-bit numbers of the result buffer (factors, and the
// candidate and residue of the sample check).
#pragma once

#include <cstdint>

// 2^192 - 1 has 58 decimal digits.
constexpr int INT192_DECIMAL_DIGITS = 58;
constexpr int INT192_DECIMAL_CHARS = INT192_DECIMAL_DIGITS + 1;  // with the NUL

// Writes the decimal text of value[0] + value[1]*2^32 + ... + value[5]*2^160
// (least significant word first) into out, which has room for at least
// INT192_DECIMAL_CHARS characters: no sign, no leading zeros, "0" for zero.
// The caller's words are not changed.
void int192_to_decimal(const uint32_t value[6], char* out);
