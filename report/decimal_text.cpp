/*
 * Turns an unsigned 192-bit integer, six 32-bit words with the least significant first, into
 * NUL-terminated decimal text by long division.
 */
#include "report/decimal_text.h"

void int192_to_decimal(const uint32_t value[6], char* out) {
  uint32_t w[6];
  for (int i = 0; i < 6; ++i) w[i] = value[i];

  // Divide the working copy by 10 repeatedly; the remainders are the digits,
  // least significant first.
  char digits[INT192_DECIMAL_DIGITS];
  int count = 0;
  auto nonzero = [&w] { return (w[0] | w[1] | w[2] | w[3] | w[4] | w[5]) != 0; };
  while (nonzero() && count < INT192_DECIMAL_DIGITS) {
    uint64_t r = 0;
    // Top word first, as each remainder carries down: for 2^32 + 5, w[1] = 1 leaves 1, then w[0]
    // gives 4294967301 / 10, digit 1.
    for (int i = 5; i >= 0; --i) {
      const uint64_t x = (r << 32) | w[i];  // below 10 * 2^32
      w[i] = static_cast<uint32_t>(x / 10);
      r = x % 10;
    }
    digits[count++] = static_cast<char>('0' + r);
  }

  // Zero never enters the loop, so its digit is written here.
  if (count == 0) {
    out[0] = '0';
    out[1] = '\0';
    return;
  }
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}
