// The 64-bit limb operations in plain C++ with 128-bit integers: the
// reference for limb_ops_x86_64.h, with the same signatures. limbs.h
// includes one of the two.
#pragma once

namespace zorv::factor {
inline namespace ZORV_LIMB_NAMESPACE {

// One link of an add/adc chain: *out = a + b + carry, returning the carry out.
__forceinline__ unsigned char add_carry(unsigned char carry, limb a, limb b, limb* out) {
  const dlimb t = static_cast<dlimb>(a) + b + carry;
  *out = lo_of(t);
  return static_cast<unsigned char>(hi_of(t));
}

// One link of a sub/sbb chain: *out = a - b - borrow, returning the borrow out.
__forceinline__ unsigned char sub_borrow(unsigned char borrow, limb a, limb b, limb* out) {
  const dlimb t = static_cast<dlimb>(a) - b - borrow;
  *out = lo_of(t);
  return static_cast<unsigned char>(hi_of(t) & 1);
}

// The three-limb column accumulator w2:w1:w0 += p.
__forceinline__ void column_add(limb& w0, limb& w1, limb& w2, dlimb p) {
  const dlimb s = (static_cast<dlimb>(w1) << LIMB_BITS | w0) + p;
  w2 += s < p;
  w0 = lo_of(s);
  w1 = hi_of(s);
}

// w2:w1:w0 += x*y
__forceinline__ void column_mac(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  column_add(w0, w1, w2, static_cast<dlimb>(x) * y);
}

// w2:w1:w0 += 2*x*y
__forceinline__ void column_mac_twice(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  const dlimb p = static_cast<dlimb>(x) * y;
  column_add(w0, w1, w2, p);
  column_add(w0, w1, w2, p);
}

// w2:w1:w0 += the high half of x*y
__forceinline__ void column_mac_high(limb& w0, limb& w1, limb& w2, limb x, limb y) {
  column_add(w0, w1, w2, hi_of(static_cast<dlimb>(x) * y));
}

// Bits [s, s + 64) of high:low, for 0 <= s < 64.
__forceinline__ limb shift_right_pair(limb low, limb high, unsigned s) {
  // (high << (64 - s)) written so that s = 0 shifts by less than the width
  return (low >> s) | ((high << 1) << (LIMB_BITS - 1 - s));
}

// x^2 for three limbs, all six: the three cross products once, doubled, plus
// the three squares.
__forceinline__ void square3(const limb (&x)[3], limb (&r)[6]) {
  const dlimb p01 = static_cast<dlimb>(x[0]) * x[1];
  const dlimb p02 = static_cast<dlimb>(x[0]) * x[2];
  const dlimb p12 = static_cast<dlimb>(x[1]) * x[2];
  // the cross products at limbs 1..4 (their sum stays below 2^320)
  limb c1 = lo_of(p01), c2, c3;
  unsigned char cf = add_carry(0, hi_of(p01), lo_of(p02), &c2);
  cf = add_carry(cf, hi_of(p02), lo_of(p12), &c3);
  limb c4 = hi_of(p12) + cf;
  // doubled, into limbs 1..5
  const limb c5 = c4 >> 63;
  c4 = (c4 << 1) | (c3 >> 63);
  c3 = (c3 << 1) | (c2 >> 63);
  c2 = (c2 << 1) | (c1 >> 63);
  c1 <<= 1;
  // plus the squares at limbs 0, 2 and 4
  const dlimb s0 = static_cast<dlimb>(x[0]) * x[0];
  const dlimb s1 = static_cast<dlimb>(x[1]) * x[1];
  const dlimb s2 = static_cast<dlimb>(x[2]) * x[2];
  r[0] = lo_of(s0);
  cf = add_carry(0, c1, hi_of(s0), &r[1]);
  cf = add_carry(cf, c2, lo_of(s1), &r[2]);
  cf = add_carry(cf, c3, hi_of(s1), &r[3]);
  cf = add_carry(cf, c4, lo_of(s2), &r[4]);
  add_carry(cf, c5, hi_of(s2), &r[5]);
}

// Plain C++ runs the three-limb squaring step everywhere; a test sets this
// to false to run the kernels' other path.
inline bool wide_ops_enabled = true;

// x^2 for three limbs, all six.
__forceinline__ void wide_square3(const limb (&x)[3], limb (&r)[6]) { square3(x, r); }

// The reduction of a three-limb Barrett step: with the quotient estimate
// qq = bits [192, 384) of t*u less the partial products of column 0 and the
// low halves of those of column 1, p -= qq*q modulo 2^192.
__forceinline__ void wide_reduce3(const limb (&t)[3], const limb (&u)[3], const limb (&q)[3], limb (&p)[3]) {
  // columns 2..5 of the estimate of t*u
  limb c[6] = {0, 0, 0, 0, 0, 0};
  c[2] = hi_of(static_cast<dlimb>(t[0]) * u[1]);
  unsigned char cf = add_carry(0, c[2], hi_of(static_cast<dlimb>(t[1]) * u[0]), &c[2]);
  c[3] = cf;
  for (int i = 0; i < 3; ++i) {
    limb carry = 0;
    for (int j = 0; j < 3; ++j) {
      if (i + j < 2) continue;
      const dlimb s = static_cast<dlimb>(t[i]) * u[j] + c[i + j] + carry;
      c[i + j] = lo_of(s);
      carry = hi_of(s);
    }
    for (int k = i + 3; k < 6 && carry != 0; ++k) {
      cf = add_carry(0, c[k], carry, &c[k]);
      carry = cf;
    }
  }
  const limb qq[3] = {c[3], c[4], c[5]};
  // qq*q modulo 2^192
  const dlimb m00 = static_cast<dlimb>(qq[0]) * q[0];
  const dlimb m01 = static_cast<dlimb>(qq[0]) * q[1];
  const dlimb m10 = static_cast<dlimb>(qq[1]) * q[0];
  limb m1, m2;
  cf = add_carry(0, hi_of(m00), lo_of(m01), &m1);
  m2 = hi_of(m01) + cf;
  cf = add_carry(0, m1, lo_of(m10), &m1);
  m2 += hi_of(m10) + cf + qq[0] * q[2] + qq[1] * q[1] + qq[2] * q[0];
  cf = sub_borrow(0, p[0], lo_of(m00), &p[0]);
  cf = sub_borrow(cf, p[1], m1, &p[1]);
  sub_borrow(cf, p[2], m2, &p[2]);
}

// Plain C++ runs the two-limb squaring step everywhere too; a test sets this
// to false to run the kernels' other path.
inline bool two_limb_ops_enabled = true;

// x^2 for two limbs, all four.
__forceinline__ void two_limb_square(const limb (&x)[2], limb (&r)[4]) {
  const dlimb s0 = static_cast<dlimb>(x[0]) * x[0];
  const dlimb s1 = static_cast<dlimb>(x[1]) * x[1];
  const dlimb c = static_cast<dlimb>(x[0]) * x[1];
  // the cross product doubled, at limbs 1..3
  const limb c1 = lo_of(c) << 1, c2 = (hi_of(c) << 1) | (lo_of(c) >> 63), c3 = hi_of(c) >> 63;
  r[0] = lo_of(s0);
  unsigned char cf = add_carry(0, c1, hi_of(s0), &r[1]);
  cf = add_carry(cf, c2, lo_of(s1), &r[2]);
  add_carry(cf, c3, hi_of(s1), &r[3]);
}

// The reduction of a two-limb Barrett step: with the quotient estimate
// qq = bits [128, 256) of t*u less the low half of t0*u0, p -= qq*q modulo
// 2^128.
__forceinline__ void two_limb_reduce(const limb (&t)[2], const limb (&u)[2], const limb (&q)[2], limb (&p)[2]) {
  const dlimb m01 = static_cast<dlimb>(t[0]) * u[1];
  const dlimb m10 = static_cast<dlimb>(t[1]) * u[0];
  const dlimb m11 = static_cast<dlimb>(t[1]) * u[1];
  // columns 1..3 of the estimate of t*u
  limb c1, c2, c3;
  unsigned char cf = add_carry(0, hi_of(static_cast<dlimb>(t[0]) * u[0]), lo_of(m01), &c1);
  cf = add_carry(cf, hi_of(m01), lo_of(m11), &c2);
  c3 = hi_of(m11) + cf;
  cf = add_carry(0, c1, lo_of(m10), &c1);
  cf = add_carry(cf, c2, hi_of(m10), &c2);
  c3 += cf;
  // qq*q modulo 2^128
  const dlimb m = static_cast<dlimb>(c2) * q[0];
  const limb m1 = hi_of(m) + c2 * q[1] + c3 * q[0];
  cf = sub_borrow(0, p[0], lo_of(m), &p[0]);
  sub_borrow(cf, p[1], m1, &p[1]);
}

// The same for a three-limb t and u: with qq = bits [192, 320) of t*u less
// t0*u0 and the low halves of t0*u1 and t1*u0, p -= qq*q modulo 2^128.
__forceinline__ void two_limb_reduce(const limb (&t)[3], const limb (&u)[3], const limb (&q)[2], limb (&p)[2]) {
  // columns 2..4 of the estimate of t*u, column 5 left out (qq modulo 2^128)
  limb c[5] = {0, 0, 0, 0, 0};
  c[2] = hi_of(static_cast<dlimb>(t[0]) * u[1]);
  unsigned char cf = add_carry(0, c[2], hi_of(static_cast<dlimb>(t[1]) * u[0]), &c[2]);
  c[3] = cf;
  for (int i = 0; i < 3; ++i) {
    limb carry = 0;
    for (int j = 0; j < 3; ++j) {
      if (i + j < 2) continue;
      if (i + j == 4) {
        c[4] += t[i] * u[j] + carry;
        carry = 0;
        break;
      }
      const dlimb s = static_cast<dlimb>(t[i]) * u[j] + c[i + j] + carry;
      c[i + j] = lo_of(s);
      carry = hi_of(s);
    }
    for (int k = i + 3; k < 5 && carry != 0; ++k) {
      cf = add_carry(0, c[k], carry, &c[k]);
      carry = cf;
    }
  }
  // qq*q modulo 2^128
  const dlimb m = static_cast<dlimb>(c[3]) * q[0];
  const limb m1 = hi_of(m) + c[3] * q[1] + c[4] * q[0];
  cf = sub_borrow(0, p[0], lo_of(m), &p[0]);
  sub_borrow(cf, p[1], m1, &p[1]);
}

}  // namespace ZORV_LIMB_NAMESPACE
}  // namespace zorv::factor
