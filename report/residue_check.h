// Host-side re-checks of numbers the factor-test kernels left in the result
// buffer: the sample candidate and residue of a chunk, and the m of a
// generalized Fermat factor q (the m for which q divides BASE^(2^m) + 1).
#pragma once

#include <cstdint>

#include "common/run_state.h"
#include "report/mp_number.h"

// Copies the verify record (words 80..99) from d_RES to h_RES and re-checks
// it: the candidate must be free of the factors 2..11 (the class filter) and
// 13..251 (the GPU sieve) - otherwise the process ends with exit code 1 - and
// the residue must equal c^(2^E) mod q (c = BASE, E = exponent - 1 for
// generalized Fermat; c = 2, E = exponent for double Mersenne), else
// "ERROR: Exponentiation failure" is printed and the run goes on.
// A record of zeros (block 0 had no survivor) is accepted silently; a zero
// residue with a candidate is checked like any other, whatever k_remaining
// (the k values of the class from the chunk's first k to its last) is. At
// verbosity 3 the check is printed, and factors 257..1999 of the candidate are
// warned about.
void verify_gpu_residue(run_state* rs, uint64_t k_remaining);

// For factor_record index (0..9) of h_RES: the largest n from exponent - 1
// down to 6 with BASE^(2^n) mod q != 1, or 5 when there is none (exponent - 1
// itself when that is 5 or less).
unsigned gf_index_of_factor(run_state* rs, int index);
