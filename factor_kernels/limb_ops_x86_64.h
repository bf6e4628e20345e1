// The 64-bit limb operations in x86-64 instructions, with the signatures of
// limb_ops_portable.h (the reference they are tested against): add/adc and
// sub/sbb chains, mul with its add/adc accumulation, shrd for a shift known
// only at run time, and the three-limb square. limbs.h includes one of the two.
//
// The three-limb squaring step (wide_square3, wide_reduce3) uses mulx, adcx
// and adox (BMI2 and ADX), which not every x86-64 processor has: the kernels
// take it only where wide_ops_enabled says so, and the base instruction set's
// path otherwise; so do the two-limb kernels with their own squaring step
// (two_limb_square, two_limb_reduce) and two_limb_ops_enabled.
#pragma once

#include <cpuid.h>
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

// Whether this processor has BMI2 (mulx) and ADX (adcx, adox).
inline bool cpu_has_bmi2_adx() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return (ebx & bit_BMI2) != 0 && (ebx & bit_ADX) != 0;
}

// The kernels' choice between the squaring step of wide_square3 and
// wide_reduce3 and the base instruction set's; a test sets it to false to
// run the other path.
inline bool wide_ops_enabled = cpu_has_bmi2_adx();

// x^2 for three limbs, all six, as square3 with mulx: the multiplications
// leave the flags alone, so one add/adc chain takes every partial product.
__forceinline__ void wide_square3(const limb (&x)[3], limb (&r)[6]) {
  limb r0, r1, r2, r3, r4, r5, a, b;
  asm("movq %[x0], %%rdx\n\t"
      "mulxq %[x1], %[r1], %[r2]\n\t"
      "mulxq %[x2], %[a], %[r3]\n\t"
      "addq %[a], %[r2]\n\t"
      "movq %[x1], %%rdx\n\t"
      "mulxq %[x2], %[a], %[r4]\n\t"
      "adcq %[a], %[r3]\n\t"
      "adcq $0, %[r4]\n\t"
      "xorl %k[r5], %k[r5]\n\t"
      "addq %[r1], %[r1]\n\t"
      "adcq %[r2], %[r2]\n\t"
      "adcq %[r3], %[r3]\n\t"
      "adcq %[r4], %[r4]\n\t"
      "adcq %[r5], %[r5]\n\t"
      "movq %[x0], %%rdx\n\t"
      "mulxq %%rdx, %[r0], %[a]\n\t"
      "addq %[a], %[r1]\n\t"
      "movq %[x1], %%rdx\n\t"
      "mulxq %%rdx, %[a], %[b]\n\t"
      "adcq %[a], %[r2]\n\t"
      "adcq %[b], %[r3]\n\t"
      "movq %[x2], %%rdx\n\t"
      "mulxq %%rdx, %[a], %[b]\n\t"
      "adcq %[a], %[r4]\n\t"
      "adcq %[b], %[r5]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [r4] "=&r"(r4), [r5] "=&r"(r5),
        [a] "=&r"(a), [b] "=&r"(b)
      : [x0] "rm"(x[0]), [x1] "rm"(x[1]), [x2] "rm"(x[2])
      : "rdx", "cc");
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
  r[4] = r4;
  r[5] = r5;
}

// The reduction of a three-limb Barrett step: with the quotient estimate
// qq = bits [192, 384) of t*u less the partial products of column 0 and the
// low halves of those of column 1, p -= qq*q modulo 2^192. The rows of t*u
// take two carry chains at once, adcx for the low halves and adox for the
// high ones; t's registers hold columns 3, 4 and 5 once read, which are qq.
__forceinline__ void wide_reduce3(const limb (&t)[3], const limb (&u)[3], const limb (&q)[3], limb (&p)[3]) {
  limb t0 = t[0], t1 = t[1], t2 = t[2], p0 = p[0], p1 = p[1], p2 = p[2], c2, a, b;
  asm(// t*u, column 2 in c2
      "movq %[t0], %%rdx\n\t"
      "mulxq %[u1], %[c2], %[c2]\n\t"
      "mulxq %[u2], %[a], %[t0]\n\t"
      "addq %[a], %[c2]\n\t"
      "adcq $0, %[t0]\n\t"
      "movq %[t1], %%rdx\n\t"
      "xorl %k[t1], %k[t1]\n\t"
      "mulxq %[u0], %[a], %[a]\n\t"
      "adoxq %[a], %[c2]\n\t"
      "mulxq %[u1], %[a], %[b]\n\t"
      "adcxq %[a], %[c2]\n\t"
      "adoxq %[b], %[t0]\n\t"
      "mulxq %[u2], %[a], %[b]\n\t"
      "adcxq %[a], %[t0]\n\t"
      "adoxq %[b], %[t1]\n\t"
      "adcq $0, %[t1]\n\t"
      "movq %[t2], %%rdx\n\t"
      "xorl %k[t2], %k[t2]\n\t"
      "mulxq %[u0], %[a], %[b]\n\t"
      "adcxq %[a], %[c2]\n\t"
      "adoxq %[b], %[t0]\n\t"
      "mulxq %[u1], %[a], %[b]\n\t"
      "adcxq %[a], %[t0]\n\t"
      "adoxq %[b], %[t1]\n\t"
      "mulxq %[u2], %[a], %[b]\n\t"
      "adcxq %[a], %[t1]\n\t"
      "adoxq %[b], %[t2]\n\t"
      "adcq $0, %[t2]\n\t"
      // qq*q modulo 2^192 into b, t0 and c2
      "movq %[t0], %%rdx\n\t"
      "mulxq %[q0], %[b], %[t0]\n\t"
      "mulxq %[q1], %[a], %[c2]\n\t"
      "addq %[a], %[t0]\n\t"
      "adcq $0, %[c2]\n\t"
      "imulq %[q2], %%rdx\n\t"
      "addq %%rdx, %[c2]\n\t"
      "movq %[t1], %%rdx\n\t"
      "mulxq %[q0], %[a], %[t1]\n\t"
      "addq %[a], %[t0]\n\t"
      "adcq %[t1], %[c2]\n\t"
      "imulq %[q1], %%rdx\n\t"
      "addq %%rdx, %[c2]\n\t"
      "imulq %[q0], %[t2]\n\t"
      "addq %[t2], %[c2]\n\t"
      // p -= qq*q
      "subq %[b], %[p0]\n\t"
      "sbbq %[t0], %[p1]\n\t"
      "sbbq %[c2], %[p2]"
      : [t0] "+&r"(t0), [t1] "+&r"(t1), [t2] "+&r"(t2), [p0] "+&r"(p0), [p1] "+&r"(p1), [p2] "+&r"(p2),
        [c2] "=&r"(c2), [a] "=&r"(a), [b] "=&r"(b)
      : [u0] "m"(u[0]), [u1] "m"(u[1]), [u2] "m"(u[2]), [q0] "m"(q[0]), [q1] "m"(q[1]), [q2] "m"(q[2])
      : "rdx", "cc");
  p[0] = p0;
  p[1] = p1;
  p[2] = p2;
}

// The two-limb kernels' choice between the squaring step of two_limb_square
// and two_limb_reduce and the base instruction set's; a test sets it to false
// to run the other path.
inline bool two_limb_ops_enabled = cpu_has_bmi2_adx();

// x^2 for two limbs, all four, with mulx: the cross product once, doubled,
// plus the two squares; three multiplications.
__forceinline__ void two_limb_square(const limb (&x)[2], limb (&r)[4]) {
  limb r0, r1, r2, r3, a, b;
  asm("movq %[x0], %%rdx\n\t"
      "mulxq %[x1], %[a], %[b]\n\t"
      "mulxq %%rdx, %[r0], %[r1]\n\t"
      "movq %[x1], %%rdx\n\t"
      "mulxq %%rdx, %[r2], %[r3]\n\t"
      "addq %[a], %[a]\n\t"
      "adcq %[b], %[b]\n\t"
      "adcq $0, %[r3]\n\t"
      "addq %[a], %[r1]\n\t"
      "adcq %[b], %[r2]\n\t"
      "adcq $0, %[r3]"
      : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [a] "=&r"(a), [b] "=&r"(b)
      : [x0] "rm"(x[0]), [x1] "rm"(x[1])
      : "rdx", "cc");
  r[0] = r0;
  r[1] = r1;
  r[2] = r2;
  r[3] = r3;
}

// The reduction of a two-limb Barrett step: with the quotient estimate
// qq = bits [128, 256) of t*u less the low half of t0*u0, p -= qq*q modulo
// 2^128. Column 1 of t*u takes the low halves by adcx and column 2 the high
// ones by adox, both carries ending in column 3.
__forceinline__ void two_limb_reduce(const limb (&t)[2], const limb (&u)[2], const limb (&q)[2], limb (&p)[2]) {
  limb p0 = p[0], p1 = p[1], c1, c2, c3, a, b;
  asm(// t*u: columns 1, 2 and 3 in c1, c2 and c3
      "movq %[t0], %%rdx\n\t"
      "mulxq %[u0], %[a], %[c1]\n\t"
      "mulxq %[u1], %[a], %[c2]\n\t"
      "addq %[a], %[c1]\n\t"
      "adcq $0, %[c2]\n\t"
      "movq %[t1], %%rdx\n\t"
      "xorl %k[c3], %k[c3]\n\t"
      "mulxq %[u0], %[a], %[b]\n\t"
      "adcxq %[a], %[c1]\n\t"
      "adoxq %[b], %[c2]\n\t"
      "mulxq %[u1], %[a], %[b]\n\t"
      "adcxq %[a], %[c2]\n\t"
      "adoxq %[b], %[c3]\n\t"
      "adcq $0, %[c3]\n\t"
      // qq*q modulo 2^128 into a and b
      "movq %[c2], %%rdx\n\t"
      "mulxq %[q0], %[a], %[b]\n\t"
      "imulq %[q1], %%rdx\n\t"
      "addq %%rdx, %[b]\n\t"
      "imulq %[q0], %[c3]\n\t"
      "addq %[c3], %[b]\n\t"
      // p -= qq*q
      "subq %[a], %[p0]\n\t"
      "sbbq %[b], %[p1]"
      : [p0] "+&r"(p0), [p1] "+&r"(p1), [c1] "=&r"(c1), [c2] "=&r"(c2), [c3] "=&r"(c3), [a] "=&r"(a),
        [b] "=&r"(b)
      : [t0] "rm"(t[0]), [t1] "rm"(t[1]), [u0] "m"(u[0]), [u1] "m"(u[1]), [q0] "m"(q[0]), [q1] "m"(q[1])
      : "rdx", "cc");
  p[0] = p0;
  p[1] = p1;
}

// The same for a three-limb t and u (the two-limb kernels of X = 160): with
// qq = bits [192, 320) of t*u less t0*u0 and the low halves of t0*u1 and
// t1*u0, p -= qq*q modulo 2^128. Columns 3 and 4 of t*u are qq; column 5
// would only add multiples of 2^128 to qq.
__forceinline__ void two_limb_reduce(const limb (&t)[3], const limb (&u)[3], const limb (&q)[2], limb (&p)[2]) {
  limb p0 = p[0], p1 = p[1], c2, c3, c4, a, b;
  asm(// t*u: columns 2, 3 and 4 in c2, c3 and c4
      "movq %[t0], %%rdx\n\t"
      "mulxq %[u1], %[c2], %[c2]\n\t"
      "mulxq %[u2], %[a], %[c3]\n\t"
      "addq %[a], %[c2]\n\t"
      "adcq $0, %[c3]\n\t"
      "movq %[t1], %%rdx\n\t"
      "xorl %k[c4], %k[c4]\n\t"
      "mulxq %[u0], %[a], %[a]\n\t"
      "adoxq %[a], %[c2]\n\t"
      "mulxq %[u1], %[a], %[b]\n\t"
      "adcxq %[a], %[c2]\n\t"
      "adoxq %[b], %[c3]\n\t"
      "mulxq %[u2], %[a], %[b]\n\t"
      "adcxq %[a], %[c3]\n\t"
      "adoxq %[b], %[c4]\n\t"
      "adcq $0, %[c4]\n\t"
      "movq %[t2], %%rdx\n\t"
      "xorl %k[a], %k[a]\n\t"
      "mulxq %[u0], %[a], %[b]\n\t"
      "adcxq %[a], %[c2]\n\t"
      "adoxq %[b], %[c3]\n\t"
      "mulxq %[u1], %[a], %[b]\n\t"
      "adcxq %[a], %[c3]\n\t"
      "adoxq %[b], %[c4]\n\t"
      "adcq $0, %[c4]\n\t"
      "imulq %[u2], %%rdx\n\t"
      "addq %%rdx, %[c4]\n\t"
      // qq*q modulo 2^128 into a and b
      "movq %[c3], %%rdx\n\t"
      "mulxq %[q0], %[a], %[b]\n\t"
      "imulq %[q1], %%rdx\n\t"
      "addq %%rdx, %[b]\n\t"
      "imulq %[q0], %[c4]\n\t"
      "addq %[c4], %[b]\n\t"
      // p -= qq*q
      "subq %[a], %[p0]\n\t"
      "sbbq %[b], %[p1]"
      : [p0] "+&r"(p0), [p1] "+&r"(p1), [c2] "=&r"(c2), [c3] "=&r"(c3), [c4] "=&r"(c4), [a] "=&r"(a),
        [b] "=&r"(b)
      : [t0] "rm"(t[0]), [t1] "rm"(t[1]), [t2] "rm"(t[2]), [u0] "m"(u[0]), [u1] "m"(u[1]), [u2] "m"(u[2]),
        [q0] "m"(q[0]), [q1] "m"(q[1])
      : "rdx", "cc");
  p[0] = p0;
  p[1] = p1;
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
