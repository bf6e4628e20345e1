// Checkpoint files: the checksum, the exact text, the header with the level's
// k range (checked against GMP), the acceptance rules with and without
// nocheck, the file names, and a write that can't complete.
#include <gtest/gtest.h>
#include <gmp.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "files/checkpoint.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/seed.h"

namespace {

using zorv::test::scratch_dir;
using zorv::test::working_directory;

TEST(CheckpointCrc, CheckValues) {
  EXPECT_EQ(checkpoint_crc32("123456789", 9), 0x89A1897Fu);
  EXPECT_EQ(checkpoint_crc32("abc", 3), 0x2C17398Cu);
  EXPECT_EQ(checkpoint_crc32("", 0), 0u);
  const char* example = "100 128 129 268435456 536870911 4620 0.26: 17 0";
  EXPECT_EQ(checkpoint_crc32(example, 47), 0x35274421u);
  // only `length` bytes count, high bytes are taken unsigned
  EXPECT_EQ(checkpoint_crc32("abcdef", 3), 0x2C17398Cu);
  const char high[] = {'\xff', '\x80'};
  const char low[] = {'\x7f', '\x00'};
  const char bits[] = {'\x80', '\x80'};
  EXPECT_EQ(checkpoint_crc32(high, 2), checkpoint_crc32(low, 2) ^ checkpoint_crc32(bits, 2));
}

// Without initial value and final inversion the CRC is linear: equally long
// texts satisfy crc(a ^ b) = crc(a) ^ crc(b), and a text's CRC is the xor of
// the CRCs of its single set bits. That ties every byte value to the check
// values above.
TEST(CheckpointCrc, Linear) {
  const zorv::test::test_seed seed;
  std::mt19937 rng(static_cast<uint32_t>(seed.value()));
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(rng() % 80);
    std::string a(n, '\0'), b(n, '\0'), x(n, '\0');
    for (int i = 0; i < n; ++i) {
      a[i] = static_cast<char>(rng());
      b[i] = static_cast<char>(rng());
      x[i] = static_cast<char>(a[i] ^ b[i]);
    }
    EXPECT_EQ(checkpoint_crc32(x.data(), n), checkpoint_crc32(a.data(), n) ^ checkpoint_crc32(b.data(), n));
  }
}

struct level {
  int is_fermat;
  uint32_t exponent;
  int bit_min;
  int stage_bit_max;
  uint32_t k_min_low;
  uint32_t k_max_low;
};

std::string file_name(const level& l) {
  return std::string(l.is_fermat ? "F" : "M") + std::to_string(l.exponent) + ".ckp";
}

void save(const level& l, int last_class, int factors) {
  save_checkpoint(l.is_fermat, l.exponent, l.bit_min, l.stage_bit_max, l.k_min_low, l.k_max_low, last_class,
                  factors);
}

struct loaded {
  int result;
  int last_class;
  int factors;
};

loaded load(const level& l, int nocheck) {
  loaded r{-5, -5, -5};
  r.result = load_checkpoint(l.is_fermat, l.exponent, l.bit_min, l.stage_bit_max, l.k_min_low, l.k_max_low,
                             nocheck, &r.last_class, &r.factors);
  return r;
}

// The level's k bounds from GMP: generalized Fermat 2^(t-e) .. 2^(t'-e) - 1
// (2^64 - 1 at 64 bits of k), double Mersenne floor(2^(t-1) / (2^p - 1))
// .. floor(2^(t'-1) / (2^p - 1)) - 1.
unsigned long long gmp_k_bound(int is_fermat, uint32_t e, int bits, bool upper) {
  mpz_t k, m;
  mpz_inits(k, m, nullptr);
  if (is_fermat) {
    mpz_ui_pow_ui(k, 2, bits - e);
  } else {
    mpz_ui_pow_ui(k, 2, bits - 1);
    mpz_ui_pow_ui(m, 2, e);
    mpz_sub_ui(m, m, 1);
    mpz_fdiv_q(k, k, m);
  }
  if (upper) mpz_sub_ui(k, k, 1);
  mpz_ui_pow_ui(m, 2, 64);
  mpz_sub_ui(m, m, 1);
  if (mpz_cmp(k, m) > 0) mpz_set(k, m);
  char text[80];
  gmp_snprintf(text, sizeof text, "%Zd", k);
  mpz_clears(k, m, nullptr);
  return std::stoull(text);
}

// The header as the level names it: the work line's k limits enter with
// their low 32 bits.
std::string expected_header(const level& l) {
  unsigned long long kmin = gmp_k_bound(l.is_fermat, l.exponent, l.bit_min, false);
  unsigned long long kmax = gmp_k_bound(l.is_fermat, l.exponent, l.stage_bit_max, true);
  if (l.k_min_low > kmin) kmin = l.k_min_low;
  if (l.k_max_low != 0 && l.k_max_low < kmax) kmax = l.k_max_low;
  char text[160];
  std::snprintf(text, sizeof text, "%u %d %d %llu %llu 4620 0.26:", l.exponent, l.bit_min, l.stage_bit_max, kmin,
                kmax);
  return text;
}

class Checkpoint : public testing::Test {
 protected:
  scratch_dir dir;
  working_directory cwd{dir.path()};
};

TEST_F(Checkpoint, ExampleText) {
  save({1, 100, 128, 129, 0, 0}, 17, 0);
  const std::string text = dir.read("F100.ckp");
  EXPECT_EQ(text, "100 128 129 268435456 536870911 4620 0.26: 17 0 35274421");
  EXPECT_EQ(text.size(), 56u);
  EXPECT_FALSE(dir.exists("F100.ckp.new"));
}

TEST_F(Checkpoint, HeaderCarriesTheLevelsKRange) {
  const level levels[] = {
      {1, 100, 128, 129, 0, 0},
      {1, 23, 86, 87, 0, 0},                    // 2^63 .. 2^64 - 1
      {1, 50, 69, 70, 1000000, 1500000},        // work-line limits inside the level
      {1, 50, 69, 70, 1000, 0},                 // a k_min below the level's changes nothing
      {1, 30, 64, 65, 7, 100},                  // reduced limits of a line above 2^32
      {0, 31, 60, 61, 0, 0},
      {0, 61, 90, 91, 0, 0},
      {0, 89, 120, 121, 0, 0},
      {0, 107, 150, 151, 0, 0},
      {0, 127, 190, 191, 0, 0},
  };
  for (const level& l : levels) {
    save(l, 4000, 2);
    const std::string text = dir.read(file_name(l));
    const std::string header = expected_header(l);
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(header.size(), 8), " 4000 2 ");
    EXPECT_EQ(text.size(), header.size() + 16);
    const loaded r = load(l, 0);
    EXPECT_EQ(r.result, 1) << header;
    EXPECT_EQ(r.last_class, 4000);
    EXPECT_EQ(r.factors, 2);
  }
}

TEST_F(Checkpoint, RoundTrips) {
  const level l{1, 100, 128, 129, 0, 0};
  for (int last_class : {0, 17, 4619}) {
    for (int factors : {0, 1, 12345}) {
      save(l, last_class, factors);
      for (int nocheck : {0, 1}) {
        const loaded r = load(l, nocheck);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.last_class, last_class);
        EXPECT_EQ(r.factors, factors);
      }
    }
  }
}

TEST_F(Checkpoint, MissingFile) {
  const loaded r = load({1, 100, 128, 129, 0, 0}, 1);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.last_class, -1);
  EXPECT_EQ(r.factors, 0);
}

TEST_F(Checkpoint, ForeignHeaders) {
  const level written{1, 100, 128, 129, 0, 0};
  struct foreign_case {
    level reader;
    int result;
  };
  const foreign_case cases[] = {
      {{1, 100, 128, 130, 0, 0}, 0},                // other stage_bit_max
      {{1, 100, 127, 129, 0, 0}, 0},                // other bit_min
      {{1, 100, 128, 129, 268435457, 0}, 0},        // k_min above the level's
      {{1, 100, 128, 129, 0, 536870910}, 0},        // k_max below the level's
      {{1, 100, 128, 129, 268435456, 0}, 1},        // the level's own bounds
      {{1, 100, 128, 129, 5, 0}, 1},                // below the level's k_min: no change
      {{1, 100, 128, 129, 0, 536870911}, 1},
      {{1, 100, 128, 129, 0, 600000000}, 1},        // above the level's k_max: no change
      {{1, 101, 128, 129, 0, 0}, 0},                // another file
  };
  save(written, 33, 1);
  for (const foreign_case& c : cases) {
    for (int nocheck : {0, 1}) {
      EXPECT_EQ(load(c.reader, nocheck).result, c.result)
          << c.reader.exponent << " " << c.reader.bit_min << " " << c.reader.stage_bit_max << " "
          << c.reader.k_min_low << " " << c.reader.k_max_low << " nocheck " << nocheck;
    }
  }
}

TEST_F(Checkpoint, LimitsDifferingAboveBit31AreInterchangeable) {
  // a line with k from 2^32 + 500000000 to 2^33 + 520000000 and one with the
  // same low 32 bits, on level 62..63 of exponent 30 (k from 2^32 to 2^33 - 1)
  const uint64_t k_min = (uint64_t{1} << 32) + 500000000, k_max = (uint64_t{1} << 33) + 520000000;
  const uint64_t other_k_min = 500000000, other_k_max = (uint64_t{1} << 40) + 520000000;
  const level a{1, 30, 62, 63, static_cast<uint32_t>(k_min), static_cast<uint32_t>(k_max)};
  const level b{1, 30, 62, 63, static_cast<uint32_t>(other_k_min), static_cast<uint32_t>(other_k_max)};
  save(a, 99, 0);
  EXPECT_EQ(dir.read("F30.ckp").substr(0, expected_header(a).size()), "30 62 63 4294967296 520000000 4620 0.26:");
  const loaded r = load(b, 0);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.last_class, 99);
}

// Hand edits of a valid file: "17 0" written for level 100, 128..129.
TEST_F(Checkpoint, EditedFiles) {
  const std::string valid = "100 128 129 268435456 536870911 4620 0.26: 17 0 35274421";
  struct edit_case {
    const char* name;
    std::string content;
    int accepted;          // without nocheck
    int accepted_nocheck;  // with nocheck
    int last_class;        // with nocheck, when accepted
    int factors;
  };
  const edit_case cases[] = {
      {"unchanged", valid, 1, 1, 17, 0},
      {"class edited", "100 128 129 268435456 536870911 4620 0.26: 18 0 35274421", 0, 1, 18, 0},
      {"count edited", "100 128 129 268435456 536870911 4620 0.26: 17 3 35274421", 0, 1, 17, 3},
      {"newline appended", valid + "\n", 0, 1, 17, 0},
      {"checksum cut", valid.substr(0, valid.size() - 1), 0, 1, 17, 0},
      {"cut after the class", valid.substr(0, 45), 0, 1, 17, 0},
      {"cut in the header", valid.substr(0, 30), 0, 0, 0, 0},
      {"empty", "", 0, 0, 0, 0},
      {"other version", "100 128 129 268435456 536870911 4620 0.25: 17 0 35274421", 0, 0, 0, 0},
      {"other class count", "100 128 129 268435456 536870911 960 0.26: 17 0 35274421", 0, 0, 0, 0},
      {"long tail", valid + std::string(60, 'x'), 0, 1, 17, 0},
      {"class 4620", "100 128 129 268435456 536870911 4620 0.26: 4620 0 00000000", 0, 0, 0, 0},
      {"class -1", "100 128 129 268435456 536870911 4620 0.26: -1 0 00000000", 0, 0, 0, 0},
      {"negative count", "100 128 129 268435456 536870911 4620 0.26: 17 -1 00000000", 0, 0, 0, 0},
      {"no class", "100 128 129 268435456 536870911 4620 0.26: x", 0, 0, 0, 0},
  };
  const level l{1, 100, 128, 129, 0, 0};
  for (const edit_case& c : cases) {
    dir.write("F100.ckp", c.content);
    EXPECT_EQ(load(l, 0).result, c.accepted) << c.name;
    const loaded r = load(l, 1);
    EXPECT_EQ(r.result, c.accepted_nocheck) << c.name;
    if (r.result == 1) {
      EXPECT_EQ(r.last_class, c.last_class) << c.name;
      EXPECT_EQ(r.factors, c.factors) << c.name;
    }
  }
}

TEST_F(Checkpoint, LowerCaseChecksum) {
  const level l{1, 100, 128, 129, 0, 0};
  save(l, 21, 0);
  std::string content = dir.read("F100.ckp");
  const size_t checksum = content.rfind(' ') + 1;
  ASSERT_NE(content.find_first_of("ABCDEF", checksum), std::string::npos) << content;
  for (size_t i = checksum; i < content.size(); ++i)
    content[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(content[i])));
  dir.write("F100.ckp", content);
  EXPECT_EQ(load(l, 0).result, 0);
  const loaded r = load(l, 1);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.last_class, 21);
}

TEST_F(Checkpoint, ClassRangeWithValidChecksums) {
  const level l{1, 100, 128, 129, 0, 0};
  struct class_case {
    int last_class;
    int factors;
    int result;
  };
  for (const class_case& c : {class_case{4619, 0, 1}, class_case{4620, 0, 0}, class_case{-1, 0, 0},
                              class_case{0, -1, 0}, class_case{0, 0, 1}}) {
    save(l, c.last_class, c.factors);
    EXPECT_EQ(load(l, 0).result, c.result) << c.last_class << " " << c.factors;
    EXPECT_EQ(load(l, 1).result, c.result) << c.last_class << " " << c.factors;
  }
}

TEST_F(Checkpoint, KindsUseTheirOwnFiles) {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_file_name(name, sizeof name, 1, 127);
  EXPECT_STREQ(name, "F127.ckp");
  checkpoint_file_name(name, sizeof name, 0, 127);
  EXPECT_STREQ(name, "M127.ckp");
  checkpoint_file_name(name, sizeof name, 1, 4294967295u);
  EXPECT_STREQ(name, "F4294967295.ckp");

  const level fermat{1, 127, 150, 151, 0, 0};
  const level mersenne{0, 127, 150, 151, 0, 0};
  save(fermat, 5, 0);
  EXPECT_TRUE(dir.exists("F127.ckp"));
  EXPECT_EQ(load(mersenne, 1).result, 0);
  save(mersenne, 6, 1);
  EXPECT_EQ(load(fermat, 0).last_class, 5);
  EXPECT_EQ(load(mersenne, 0).last_class, 6);

  remove_checkpoint(0, 127);
  EXPECT_FALSE(dir.exists("M127.ckp"));
  EXPECT_TRUE(dir.exists("F127.ckp"));
}

TEST_F(Checkpoint, NextLevelOverwritesTheFile) {
  const level first{1, 100, 128, 129, 0, 0};
  const level second{1, 100, 129, 130, 0, 0};
  save(first, 100, 0);
  save(second, 50, 1);
  EXPECT_EQ(load(first, 1).result, 0);
  const loaded r = load(second, 0);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.last_class, 50);
}

TEST_F(Checkpoint, Removal) {
  testing::internal::CaptureStdout();
  remove_checkpoint(1, 100);  // no file: no failure
  save({1, 100, 128, 129, 0, 0}, 1, 0);
  dir.write("F100.ckp.new", "left by an interrupted write");
  remove_checkpoint(1, 100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(dir.exists("F100.ckp"));
  EXPECT_FALSE(dir.exists("F100.ckp.new"));

  // a name that can't be deleted (a directory that is not empty)
  std::filesystem::create_directories(dir.file("F100.ckp/inside"));
  testing::internal::CaptureStdout();
  remove_checkpoint(1, 100);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: can't delete the checkpoint file \"F100.ckp\"\n");
}

// A write that can't complete leaves the old checkpoint as it was.
TEST_F(Checkpoint, FailedWritesKeepTheOldFile) {
  const level l{1, 100, 128, 129, 0, 0};
  save(l, 17, 0);
  const std::string old = dir.read("F100.ckp");

  std::filesystem::create_directory(dir.file("F100.ckp.new"));  // the new file can't be created
  testing::internal::CaptureStdout();
  save(l, 18, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING, could not write checkpoint file \"F100.ckp\"\n");
  EXPECT_EQ(dir.read("F100.ckp"), old);
  EXPECT_EQ(load(l, 0).last_class, 17);
  std::filesystem::remove(dir.file("F100.ckp.new"));

  // the complete new file can't take the name
  const level m{0, 127, 150, 151, 0, 0};
  std::filesystem::create_directories(dir.file("M127.ckp/inside"));
  testing::internal::CaptureStdout();
  save(m, 3, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING, could not write checkpoint file \"M127.ckp\"\n");
  EXPECT_FALSE(dir.exists("M127.ckp.new"));
}

}  // namespace
