// Work lines with k limits next to a power of two of k, double Mersenne and
// generalized Fermat. Their levels must hand every k of the line to the class
// loop exactly once, each in the level that holds it, and a level left
// without k must not claim a searched range.
//
// The test watches the classes that the bit-level run hands out: the linker
// sends its calls of process_class through process_class_seam below (the
// build passes --wrap with the symbol's name), which records each class,
// runs the real class on the device and places a factor at a line's lowest
// candidate.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "common/run_state.h"
#include "driver/assignment_loop.h"
#include "report/factor_lines.h"
#include "tests/support/device_run_state.h"
#include "tests/support/scratch_dir.h"

int process_class_real(uint64_t k_first, uint64_t k_max, run_state* rs) __asm__("__real_" PROCESS_CLASS_SYMBOL);
int process_class_seam(uint64_t k_first, uint64_t k_max, run_state* rs) __asm__("__wrap_" PROCESS_CLASS_SYMBOL);

namespace {

struct handed_class {
  uint32_t exponent;
  uint64_t line_k_min, line_k_max;
  int stage_bit_max;
  uint64_t k_first, k_max;
};

std::vector<handed_class> handed;
struct placed_factor {
  uint64_t k;
  std::string q;  // decimal
};
std::map<std::pair<uint32_t, uint64_t>, placed_factor> placed;  // by p and the line's lower k

}  // namespace

int process_class_seam(uint64_t k_first, uint64_t k_max, run_state* rs) {
  handed.push_back({rs->exponent, rs->line_k_min, rs->line_k_max, rs->stage_bit_max, k_first, k_max});
  int found = process_class_real(k_first, k_max, rs);
  const auto f = placed.find({rs->exponent, rs->line_k_min});
  if (f != placed.end() && f->second.k >= k_first && f->second.k <= k_max &&
      (f->second.k - k_first) % NUM_CLASSES == 0) {
    report_factor(rs, 0, f->second.q.c_str());
    ++found;
  }
  return found;
}

namespace {

using zorv::test::scratch_dir;
using zorv::test::working_directory;

// GMP's view of a k: q = 2k(2^p - 1) + 1, or q = k*2^e + 1 for a generalized
// Fermat line.
struct candidate {
  bool fermat;
  mpz_t m, q;
  candidate(bool is_fermat, uint32_t p) : fermat(is_fermat) {
    mpz_inits(m, q, nullptr);
    mpz_ui_pow_ui(m, 2, p);
    if (!fermat) {
      mpz_sub_ui(m, m, 1);
      mpz_mul_2exp(m, m, 1);
    }
  }
  ~candidate() { mpz_clears(m, q, nullptr); }
  void set(uint64_t k) {
    mpz_set_ui(q, static_cast<unsigned long>(k >> 32));
    mpz_mul_2exp(q, q, 32);
    mpz_add_ui(q, q, static_cast<unsigned long>(k & 0xffffffffu));
    mpz_mul(q, q, m);
    mpz_add_ui(q, q, 1);
  }
  // the candidates the class filter keeps: free of 3, 5, 7 and 11, and
  // +-1 mod 8 (double Mersenne) or with an odd k (generalized Fermat)
  bool may_divide(uint64_t k) const {
    if (fermat) {
      if (k % 2 == 0) return false;
    } else {
      const unsigned long r8 = mpz_fdiv_ui(q, 8);
      if (r8 != 1 && r8 != 7) return false;
    }
    return mpz_fdiv_ui(q, 3) && mpz_fdiv_ui(q, 5) && mpz_fdiv_ui(q, 7) && mpz_fdiv_ui(q, 11);
  }
  std::string decimal() const {
    std::string s(mpz_sizeinbase(q, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, q);
    s.resize(std::strlen(s.c_str()));
    return s;
  }
};

// Level t holds the k whose candidates lie in [2^(t-1), 2^t): for q = 2kM + 1
// from floor(2^(t-2)/M) to floor(2^(t-1)/M) - 1, for q = k*2^e + 1 from
// 2^(t-1-e) to 2^(t-e) - 1.
bool level_holds(bool fermat, uint32_t p, int t, uint64_t k) {
  mpz_t m, low, next, kk;
  mpz_inits(m, low, next, kk, nullptr);
  if (fermat) {
    mpz_ui_pow_ui(low, 2, static_cast<unsigned long>(t - 1 - static_cast<int>(p)));
    mpz_ui_pow_ui(next, 2, static_cast<unsigned long>(t - static_cast<int>(p)));
  } else {
    mpz_ui_pow_ui(m, 2, p);
    mpz_sub_ui(m, m, 1);
    mpz_ui_pow_ui(low, 2, static_cast<unsigned long>(t - 2));
    mpz_fdiv_q(low, low, m);
    mpz_ui_pow_ui(next, 2, static_cast<unsigned long>(t - 1));
    mpz_fdiv_q(next, next, m);
  }
  mpz_set_ui(kk, static_cast<unsigned long>(k >> 32));
  mpz_mul_2exp(kk, kk, 32);
  mpz_add_ui(kk, kk, static_cast<unsigned long>(k & 0xffffffffu));
  const bool holds = mpz_cmp(low, kk) <= 0 && mpz_cmp(kk, next) < 0;
  mpz_clears(m, low, next, kk, nullptr);
  return holds;
}

struct k_limit_line {
  bool fermat;
  uint32_t p;
  uint64_t k_min, k_max;  // as written in the line
  const char* assignment;  // the "got assignment" line
};

const k_limit_line lines[] = {
    // lower k 2^40: its level ends at 2^40 + 511
    {false, 31, 1099511627776u, 1099511629776u,
     "got assignment: MM31, k range 1099511627776 to 1099511629776 (72 to 73 bit factors)"},
    // lower k just above 2^40, inside that level
    {false, 31, 1099511628000u, 1099511629000u,
     "got assignment: MM31, k range 1099511628000 to 1099511629000 (72 to 73 bit factors)"},
    // the whole range below 2^62 + 2^31 + 1, where level 94 ends; level 95 holds none of it
    {false, 31, 4611686018427388000u, 4611686018427408000u,
     "got assignment: MM31, k range 4611686018427388000 to 4611686018427408000 (94 to 95 bit factors)"},
    {false, 61, 1099511627776u, 1099511629776u,
     "got assignment: MM61, k range 1099511627776 to 1099511629776 (103-bit factors)"},
    // upper k 2^40: the first k of level 103
    {false, 61, 1099511625776u, 1099511627776u,
     "got assignment: MM61, k range 1099511625776 to 1099511627776 (102 to 103 bit factors)"},
    // across 2^60, where the logarithms of both limits round to 60
    {false, 61, 1152921504606846000u, 1152921504606848000u,
     "got assignment: MM61, k range 1152921504606846000 to 1152921504606848000 (122 to 123 bit factors)"},
    // across 2^60 again: the lower k's level ends at 2^60 - 1, the upper k's
    // starts at 2^60
    {true, 40, 1152921504606846000u, 1152921504606848000u,
     "got assignment: k*2^40+1, k range 1152921504606846000 to 1152921504606848000 (100 to 101 bit factors)"},
    // a whole range just above 2^60, whose logarithms both round to 60
    {true, 40, 1152921504606847000u, 1152921504606849000u,
     "got assignment: k*2^40+1, k range 1152921504606847000 to 1152921504606849000 (101-bit factors)"},
};

uint64_t with_suffix(const std::string& digits, const std::string& suffix) {
  const uint64_t v = std::stoull(digits);
  if (suffix == "M") return v * 1000000u;
  if (suffix == "G") return v * 1000000000u;
  if (suffix == "T") return v * 1000000000000u;
  if (suffix == "P") return v * 1000000000000000u;
  return v;
}

TEST(KLimitLines, LevelsTestEveryKOfTheLineOnce) {
  scratch_dir dir;
  working_directory wd(dir.path());
  run_state* rs = zorv::test::device_run_state();
  rs->verbosity = 1;
  rs->checkpoints = 1;
  rs->stop_after_factor = 0;
  rs->print_mode = 0;
  rs->time_stamp_in_results = 0;

  std::string work;
  for (const k_limit_line& l : lines) {
    work += std::string(l.fermat ? "FermatFactor=" : "MMFactor=") + std::to_string(l.p) + "," +
            std::to_string(l.k_min) + "," + std::to_string(l.k_max) + "\n";
    // A factor reported for a generalized Fermat number names its index,
    // found from the device's result record, which a placed factor lacks: the
    // double Mersenne lines alone get one.
    if (l.fermat) continue;
    candidate c(l.fermat, l.p);
    for (uint64_t k = l.k_min; k <= l.k_max; ++k) {
      c.set(k);
      if (c.may_divide(k)) {
        placed[{l.p, l.k_min}] = {k, c.decimal()};
        break;
      }
    }
  }
  dir.write("worktodo.txt", work);

  testing::internal::CaptureStdout();
  EXPECT_EQ(run_assignment_loop(rs), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dir.read("worktodo.txt"), "");  // every line done and removed

  for (const k_limit_line& l : lines) {
    SCOPED_TRACE(std::string(l.fermat ? "e " : "MM") + std::to_string(l.p) + " from k = " + std::to_string(l.k_min));
    EXPECT_NE(out.find(std::string(l.assignment) + "\n"), std::string::npos);

    std::vector<int> times(l.k_max - l.k_min + 1, 0);
    for (const handed_class& h : handed) {
      if (h.exponent != l.p || h.line_k_min != l.k_min || h.line_k_max != l.k_max) continue;
      for (uint64_t k = h.k_first; k <= h.k_max; k += NUM_CLASSES) {
        ASSERT_TRUE(k >= l.k_min && k <= l.k_max) << "k " << k << " outside the line";
        ASSERT_TRUE(level_holds(l.fermat, l.p, h.stage_bit_max, k)) << "k " << k << " in level " << h.stage_bit_max;
        ++times[k - l.k_min];
        if (h.k_max - k < NUM_CLASSES) break;
      }
    }
    candidate c(l.fermat, l.p);
    for (uint64_t k = l.k_min; k <= l.k_max; ++k) {
      c.set(k);
      ASSERT_EQ(times[k - l.k_min], c.may_divide(k) ? 1 : 0) << "k " << k;
    }

    if (!l.fermat) {
      EXPECT_NE(out.find("MM" + std::to_string(l.p) + " has a factor: " + placed[{l.p, l.k_min}].q + "\n"),
                std::string::npos);
    }
  }

  // one level of each line reports its factor; no result line names a range
  // whose low end lies above its high end
  const std::regex result(R"(^(no factor|found (\d+) factors?) for (MM\d+|k\*2\^\d+\+1) in k range: (\d+)([MGTP]?) to (\d+)([MGTP]?) )");
  int found_lines = 0;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    std::smatch m;
    if (std::regex_search(line, m, result)) {
      EXPECT_LE(with_suffix(m[4], m[5]), with_suffix(m[6], m[7])) << line;
      if (m[2].matched) {
        EXPECT_EQ(m[2], "1") << line;
        ++found_lines;
      }
    }
    start = end + 1;
  }
  EXPECT_EQ(found_lines, static_cast<int>(placed.size()));
}

}  // namespace
