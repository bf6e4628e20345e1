// The published and searched factors of the test fixtures (known-factors.csv).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorv::test {

struct known_factor {
  bool fermat;          // kind gf (q = k*2^n+1 divides base^(2^m)+1) or mm (q = 2k(2^n-1)+1 divides MM_n)
  int base;             // 2 for mm rows
  int m;
  uint64_t k;
  uint32_t n;           // the exponent to search with
  std::string q;        // decimal
  int bits;             // bit level of q
  std::string note;
};

std::vector<known_factor> load_known_factors();
// The rows a program of this base must find (gf rows of the base; mm rows for every base).
std::vector<known_factor> known_factors_for_base(int base);

}  // namespace zorv::test
