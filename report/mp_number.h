// Small unsigned multi-precision integers for the host's re-checks of numbers
// the GPU produced (candidates of up to 192 bits and powers reduced modulo
// them). Fixed-size and allocation-free: every number, including the working
// copies inside the operations, is one 64-word array.
//
// Layout of an mp_number:
//   word 0        the limb count n (0 .. 63)
//   words 1 .. n  the limbs, least significant first (value = sum limb[i]*2^(32(i-1)))
//   the rest      ignored
// Leading zero limbs are allowed; a number is normalised when n is 0 or its
// top limb is not 0. Every operation normalises its inputs in place first
// (only their count word may drop; the value never changes).
//
// Capacity is 63 limbs: callers keep operands within six limbs, so products
// stay within twelve; a product beyond 63 limbs ends the process.
#pragma once

#include <cstdint>

constexpr int MP_WORDS = 64;
constexpr int MP_MAX_LIMBS = MP_WORDS - 1;

// A plain array (typedef, not a struct): parameters decay to uint32_t*, so
// callers pass their locals directly (mp_number x; mp_copy(a, x);).
typedef uint32_t mp_number[MP_WORDS];

// Lowers a's count while its top limb is 0 (stops at 0).
void mp_normalize(mp_number a);
// dst = src (count word and the n limbs of the normalised src).
void mp_copy(mp_number src, mp_number dst);
// 1 when a and b have the same value.
int mp_equal(mp_number a, mp_number b);
// 1 when a >= b.
int mp_greater_equal(mp_number a, mp_number b);
// a mod d; d must not be 0.
uint32_t mp_mod_small(mp_number a, uint32_t d);
// out = a * b with count na + nb (not normalised), which is also returned.
// out may be a or b (or both).
uint32_t mp_multiply(mp_number a, mp_number b, mp_number out);
// mp_multiply(a, a, out).
uint32_t mp_square(mp_number a, mp_number out);
// out = a - b with count na (not normalised); requires a >= b. out may be a or b.
void mp_subtract(mp_number a, mp_number b, mp_number out);
// out = a mod m, normalised; m must not be 0. out may be a or m.
void mp_remainder(mp_number a, mp_number m, mp_number out);
// Lowers the top limb of a quotient estimate e*B^s (B = 2^32): 1*B^s becomes
// (B-1)*B^(s-1). Never applied to the number 1.
void mp_decrement_top(mp_number q);
