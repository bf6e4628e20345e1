/*
 * Parses the fixture table into known_factor rows and filters them by base. Nothing is cached:
 * each call reads the file again, and an unreadable file or a number that can't be parsed ends in
 * an exception.
 */
#include "tests/support/known_factors.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorv::test {

std::vector<known_factor> load_known_factors() {
  const std::string path = std::string(ZORV_FIXTURES_DIR) + "/known-factors.csv";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("can't read " + path);
  std::vector<known_factor> rows;
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string cell;
    // Splits off just seven cells, so the getline after the loop takes the rest of the line and a
    // note such as "a, b" keeps its comma.
    for (int i = 0; i < 7 && std::getline(s, cell, ','); ++i) f.push_back(cell);
    std::string note;
    std::getline(s, note);
    // A row with fewer than seven cells is dropped without an error.
    if (f.size() < 7) continue;
    known_factor k;
    k.fermat = f[0] == "gf";
    k.base = std::stoi(f[1]);
    k.m = std::stoi(f[2]);
    k.k = std::stoull(f[3]);
    k.n = static_cast<uint32_t>(std::stoul(f[4]));
    k.q = f[5];
    k.bits = std::stoi(f[6]);
    k.note = note;
    rows.push_back(k);
  }
  return rows;
}

std::vector<known_factor> known_factors_for_base(int base) {
  std::vector<known_factor> out;
  for (const auto& r : load_known_factors())
    if (!r.fermat || r.base == base) out.push_back(r);
  return out;
}

}  // namespace zorv::test
