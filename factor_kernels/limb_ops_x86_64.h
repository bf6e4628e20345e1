// The 64-bit limb operations in x86-64 instructions, with the signatures of
// limb_ops_portable.h (the reference they are tested against): add/adc and
// sub/sbb chains, mul with its add/adc accumulation, shrd for a shift known
// only at run time, and the three-limb square. limbs.h includes one of the two.
#pragma once

#include <x86intrin.h>  // _addcarry_u64, _subborrow_u64: add/adc, sub/sbb (base instruction set)

namespace zorv::factor {
inline namespace ZORV_LIMB_NAMESPACE {

// One link of an add/adc chain: *out = a + b + carry, returning the carry out.
__forceinline__ unsigned char add_carry(unsigned char carry, limb a, limb b, limb* out) {
  unsigned long long d;
  carry = _addcarry_u64(carry, a, b, &d);
  *out = d;
  return carry;
}

// One link of a sub/sbb chain: *out = a - b - borrow, returning the borrow out.
__forceinline__ unsigned char sub_borrow(unsigned char borrow, limb a, limb b, limb* out) {
  unsigned long long d;
  borrow = _subborrow_u64(borrow, a, b, &d);
  *out = d;
  return borrow;
}

// w2:w1:w0 += x*y
__forceinline__ void column_mac(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  asm("mulq %[y]\n\t"
      "addq %%rax, %[w0]\n\tadcq %%rdx, %[w1]\n\tadcq $0, %[w2]"
      : [w0] "+r"(w0), [w1] "+r"(w1), [w2] "+r"(w2), "+a"(x)
      : [y] "rm"(y)
      : "rdx", "cc");
}

// w2:w1:w0 += 2*x*y
__forceinline__ void column_mac_twice(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  asm("mulq %[y]\n\t"
      "addq %%rax, %[w0]\n\tadcq %%rdx, %[w1]\n\tadcq $0, %[w2]\n\t"
      "addq %%rax, %[w0]\n\tadcq %%rdx, %[w1]\n\tadcq $0, %[w2]"
      : [w0] "+r"(w0), [w1] "+r"(w1), [w2] "+r"(w2), "+a"(x)
      : [y] "rm"(y)
      : "rdx", "cc");
}

// w2:w1:w0 += the high half of x*y
__forceinline__ void column_mac_high(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  asm("mulq %[y]\n\t"
      "addq %%rdx, %[w0]\n\tadcq $0, %[w1]\n\tadcq $0, %[w2]"
      : [w0] "+r"(w0), [w1] "+r"(w1), [w2] "+r"(w2), "+a"(x)
      : [y] "rm"(y)
      : "rdx", "cc");
}

// Bits [s, s + 64) of high:low, for 0 <= s < 64.
__forceinline__ limb shift_right_pair(limb low, limb high, unsigned s) {
  if (__builtin_constant_p(s)) return s == 0 ? low : (low >> s) | (high << (LIMB_BITS - s));
  // shrd: the count is taken modulo 64, and a count of 0 leaves `low`
  asm("shrdq %%cl, %[h], %[v]" : [v] "+r"(low) : [h] "r"(high), "c"(s) : "cc");
  return low;
}

// x^2 for three limbs, all six: the three cross products once, doubled, plus
// the three squares; six multiplications, and no carry chain crosses a
// multiplication.
__forceinline__ void square3(const limb (&x)[3], limb (&r)[6]) {
  limb r0, r1, r2, r3, r4, r5, a, b, c;
  asm("movq %[x0], %%rax\n\t"
      "mulq %[x1]\n\t"
      "movq %%rax, %[r1]\n\t"
      "movq %%rdx, %[r2]\n\t"
      "movq %[x0], %%rax\n\t"
      "mulq %[x2]\n\t"
      "movq %%rdx, %[r3]\n\t"
      "addq %%rax, %[r2]\n\t"
      "adcq $0, %[r3]\n\t"
      "movq %[x1], %%rax\n\t"
      "mulq %[x2]\n\t"
      "movq %%rdx, %[r4]\n\t"
      "addq %%rax, %[r3]\n\t"
      "adcq $0, %[r4]\n\t"
      "xorl %k[r5], %k[r5]\n\t"
      "addq %[r1], %[r1]\n\t"
      "adcq %[r2], %[r2]\n\t"
      "adcq %[r3], %[r3]\n\t"
      "adcq %[r4], %[r4]\n\t"
      "adcq %[r5], %[r5]\n\t"
      "movq %[x0], %%rax\n\t"
      "mulq %%rax\n\t"
      "movq %%rax, %[r0]\n\t"
      "movq %%rdx, %[a]\n\t"
      "movq %[x1], %%rax\n\t"
      "mulq %%rax\n\t"
      "movq %%rax, %[b]\n\t"
      "movq %%rdx, %[c]\n\t"
      "addq %[a], %[r1]\n\t"
      "adcq %[b], %[r2]\n\t"
      "adcq %[c], %[r3]\n\t"
      "adcq $0, %[r4]\n\t"
      "adcq $0, %[r5]\n\t"
      "movq %[x2], %%rax\n\t"
      "mulq %%rax\n\t"
      "addq %%rax, %[r4]\n\t"
      "adcq %%rdx, %[r5]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
        [a] "=&r"(a), [b] "=&r"(b), [c] "=&r"(c)
      : [x0] "rm"(x[0]), [x1] "rm"(x[1]), [x2] "rm"(x[2])
      : "rax", "rdx", "cc");
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
  r[4] = r4;
  r[5] = r5;
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
