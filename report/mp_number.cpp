#include "report/mp_number.h"

#include "common/check.h"

namespace {

constexpr double LIMB_BASE = 4294967296.0;  // 2^32

}  // namespace

void mp_normalize(mp_number a) {
  while (a[0] > 0 && a[a[0]] == 0) --a[0];
}

void mp_copy(mp_number src, mp_number dst) {
  mp_normalize(src);
  const uint32_t n = src[0];
  for (uint32_t i = 0; i <= n; ++i) dst[i] = src[i];
}

int mp_equal(mp_number a, mp_number b) {
  mp_normalize(a);
  mp_normalize(b);
  if (a[0] != b[0]) return 0;
  for (uint32_t i = 1; i <= a[0]; ++i)
    if (a[i] != b[i]) return 0;
  return 1;
}

int mp_greater_equal(mp_number a, mp_number b) {
  mp_normalize(a);
  mp_normalize(b);
  if (a[0] != b[0]) return a[0] > b[0] ? 1 : 0;
  for (uint32_t i = a[0]; i >= 1; --i)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
  return 1;
}

uint32_t mp_mod_small(mp_number a, uint32_t d) {
  mp_normalize(a);
  uint64_t r = 0;
  for (uint32_t i = a[0]; i >= 1; --i) r = ((r << 32) | a[i]) % d;
  return static_cast<uint32_t>(r);
}

namespace {

// The operands as *x and *y, with an input that is also the destination read
// from a copy (the result is built in place, limb by limb).
void operands_apart_from(mp_number a, mp_number b, mp_number out, mp_number a_copy, mp_number b_copy,
                         uint32_t** x, uint32_t** y) {
  *x = a;
  *y = b;
  if (a == out) {
    mp_copy(a, a_copy);
    *x = a_copy;
  }
  if (b == out) {
    if (b == a) {
      *y = *x;
    } else {
      mp_copy(b, b_copy);
      *y = b_copy;
    }
  }
}

}  // namespace

uint32_t mp_multiply(mp_number a, mp_number b, mp_number out) {
  mp_normalize(a);
  mp_normalize(b);
  mp_number a_copy, b_copy;
  uint32_t *x, *y;
  operands_apart_from(a, b, out, a_copy, b_copy, &x, &y);
  const uint32_t na = x[0], nb = y[0];
  ZORV_CHECK(na + nb <= static_cast<uint32_t>(MP_MAX_LIMBS));
  for (uint32_t k = 1; k <= na + nb; ++k) out[k] = 0;
  for (uint32_t i = 1; i <= na; ++i) {
    uint64_t carry = 0;
    for (uint32_t j = 1; j <= nb; ++j) {
      // (2^32-1)^2 + 2*(2^32-1) = 2^64-1: no overflow
      const uint64_t t = static_cast<uint64_t>(x[i]) * y[j] + carry + out[i + j - 1];
      out[i + j - 1] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    out[i + nb] = static_cast<uint32_t>(carry);
  }
  out[0] = na + nb;
  return na + nb;
}

uint32_t mp_square(mp_number a, mp_number out) { return mp_multiply(a, a, out); }

void mp_subtract(mp_number a, mp_number b, mp_number out) {
  mp_normalize(a);
  mp_normalize(b);
  mp_number a_copy, b_copy;
  uint32_t *x, *y;
  operands_apart_from(a, b, out, a_copy, b_copy, &x, &y);
  const uint32_t na = x[0], nb = y[0];
  uint64_t borrow = 0;
  for (uint32_t i = 1; i <= na; ++i) {
    uint64_t t = static_cast<uint64_t>(x[i]) - borrow;
    if (i <= nb) t -= y[i];
    out[i] = static_cast<uint32_t>(t);
    borrow = (t >> 32) & 1;  // the step went below zero
  }
  out[0] = na;
}

void mp_decrement_top(mp_number q) {
  const uint32_t n = q[0];
  if (n == 0) return;
  ZORV_CHECK(n > 1 || q[1] != 1);
  if (q[n] == 1) {
    q[0] = n - 1;
    if (n > 1) q[n - 1] = 0xFFFFFFFFu;  // 1*B^s -> (B-1)*B^(s-1)
  } else {
    --q[n];
  }
}

// Long division keeping only the remainder. Each pass estimates one quotient
// digit e at limb position s from the top two limbs of the running remainder
// and of m in double precision, lowers the estimate while e*B^s*m exceeds the
// remainder, and subtracts. An estimate that is too small only costs another
// pass, so the result is exact whatever the rounding.
void mp_remainder(mp_number a, mp_number m, mp_number out) {
  mp_normalize(a);
  mp_normalize(m);
  mp_number m_copy;
  uint32_t* mod = m;
  if (m == out) {
    mp_copy(m, m_copy);
    mod = m_copy;
  }
  mp_copy(a, out);
  uint32_t* r = out;

  const uint32_t t = mod[0];
  ZORV_CHECK(t > 0);
  double D = static_cast<double>(mod[t]) * LIMB_BASE;
  if (t > 1) D += static_cast<double>(mod[t - 1]);

  mp_number estimate, product;
  for (;;) {
    mp_normalize(r);
    if (!mp_greater_equal(r, mod)) break;  // r = m goes on and ends at 0
    const uint32_t n = r[0];
    double F = static_cast<double>(r[n]) * LIMB_BASE;
    if (n > 1) F += static_cast<double>(r[n - 1]);

    uint32_t s;
    double G;
    if (F >= D || n == t) {
      s = n - t;
      G = F;
    } else {
      s = n - t - 1;
      G = F * LIMB_BASE;
    }
    // The exact digit is below 2^32; rounding can lift the estimate to 2^32
    // exactly, whose low 32 bits are 0, and 0 becomes 1.
    uint32_t e = static_cast<uint32_t>(static_cast<uint64_t>(G / D));
    if (e == 0) e = 1;
    estimate[0] = s + 1;
    for (uint32_t i = 1; i <= s; ++i) estimate[i] = 0;
    estimate[s + 1] = e;

    mp_multiply(mod, estimate, product);
    while (!mp_greater_equal(r, product)) {
      mp_decrement_top(estimate);
      mp_multiply(mod, estimate, product);
    }
    mp_subtract(r, product, r);
  }
}
