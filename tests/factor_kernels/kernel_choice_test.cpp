// The factor-test kernel choice: every boundary of the decision table, the
// bit_min_offset patterns, the three fatal stops, and that the table's rows
// name kernels the launch path can run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>

#include "engine/kernel_choice.h"
#include "factor_kernels/kernel_list.h"

namespace {

// One expected decision: for these inputs choose_factor_kernel must return the kernel called name.
// The offset is held in 64 bits so that NONE, which lies outside the 32-bit range, cannot be
// mistaken for a real offset.
struct choice_case {
  int is_fermat;
  uint32_t exponent;
  int t;
  const char* name;
  int64_t offset;  // bit_min_offset for bit_min = t - 1 as a signed value; none: INT64_MIN
};
constexpr int64_t NONE = INT64_MIN;

// Neighbouring rows often sit on both sides of a limit: exponent 31 goes from barrett89 at t = 89
// to barrett96 at t = 90. The offset column is t - 1 less 63 for barrett89, 95 for barrett120, 127
// for barrett152 and 159 for barrett183, 185 and 188, so t = 89 gives 88 - 63 = 25. A level below
// that gives a negative offset: t = 52 gives 51 - 63 = -12.
const choice_case cases[] = {
    // generalized Fermat: families by exponent, kernels by level, limits taken inclusively
    {1, 0, 65, "tarnek_barrett89_F0_31gs", 1},
    {1, 31, 89, "tarnek_barrett89_F0_31gs", 25},
    {1, 31, 90, "tarnek_barrett96_F0_31gs", NONE},
    {1, 31, 96, "tarnek_barrett96_F0_31gs", NONE},
    {1, 32, 65, "tarnek_barrett89_F32_63gs", 1},
    {1, 40, 89, "tarnek_barrett89_F32_63gs", 25},
    {1, 40, 90, "tarnek_barrett96_F32_63gs", NONE},
    {1, 63, 96, "tarnek_barrett96_F32_63gs", NONE},
    {1, 63, 97, "tarnek_barrett108_F32_63gs", NONE},
    {1, 63, 108, "tarnek_barrett108_F32_63gs", NONE},
    {1, 63, 109, "tarnek_barrett120_F32_63gs", 13},
    {1, 63, 120, "tarnek_barrett120_F32_63gs", 24},
    {1, 63, 121, "tarnek_barrett128_F32_63gs", NONE},
    {1, 63, 128, "tarnek_barrett128_F32_63gs", NONE},
    {1, 64, 97, "tarnek_barrett108_F64_95gs", NONE},
    {1, 64, 108, "tarnek_barrett108_F64_95gs", NONE},
    {1, 64, 109, "tarnek_barrett120_F64_95gs", 13},
    {1, 95, 120, "tarnek_barrett120_F64_95gs", 24},
    {1, 95, 121, "tarnek_barrett128_F64_95gs", NONE},
    {1, 95, 128, "tarnek_barrett128_F64_95gs", NONE},
    {1, 95, 129, "tarnek_barrett140_F64_95gs", NONE},
    {1, 95, 140, "tarnek_barrett140_F64_95gs", NONE},
    {1, 95, 141, "tarnek_barrett152_F64_95gs", 13},
    {1, 95, 152, "tarnek_barrett152_F64_95gs", 24},
    {1, 95, 153, "tarnek_barrett160_F64_95gs", NONE},
    {1, 95, 160, "tarnek_barrett160_F64_95gs", NONE},
    {1, 96, 129, "tarnek_barrett140_F96_127gs", NONE},
    {1, 96, 140, "tarnek_barrett140_F96_127gs", NONE},
    {1, 100, 141, "tarnek_barrett152_F96_127gs", 13},
    {1, 127, 152, "tarnek_barrett152_F96_127gs", 24},
    {1, 127, 153, "tarnek_barrett160_F96_127gs", NONE},
    {1, 127, 160, "tarnek_barrett160_F96_127gs", NONE},
    {1, 127, 161, "tarnek_barrett172_F96_127gs", NONE},
    {1, 127, 172, "tarnek_barrett172_F96_127gs", NONE},
    {1, 127, 173, "tarnek_barrett183_F96_127gs", 13},
    {1, 127, 183, "tarnek_barrett183_F96_127gs", 23},
    {1, 128, 161, "tarnek_barrett172_F128_159gs", NONE},
    {1, 128, 172, "tarnek_barrett172_F128_159gs", NONE},
    {1, 159, 173, "tarnek_barrett183_F128_159gs", 13},
    {1, 159, 183, "tarnek_barrett183_F128_159gs", 23},
    {1, 159, 184, "tarnek_barrett185_F128_159gs", 24},
    {1, 159, 185, "tarnek_barrett185_F128_159gs", 25},
    {1, 159, 186, "tarnek_barrett188_F128_159gs", 26},
    {1, 159, 188, "tarnek_barrett188_F128_159gs", 28},
    // double Mersenne
    {0, 31, 52, "tarnek_barrett89_M31gs", -12},
    {0, 31, 64, "tarnek_barrett89_M31gs", 0},
    {0, 31, 89, "tarnek_barrett89_M31gs", 25},
    {0, 31, 90, "tarnek_barrett96_M31gs", NONE},
    {0, 31, 96, "tarnek_barrett96_M31gs", NONE},
    {0, 61, 82, "tarnek_barrett108_M61gs", NONE},
    {0, 61, 108, "tarnek_barrett108_M61gs", NONE},
    {0, 61, 109, "tarnek_barrett120_M61gs", 13},
    {0, 61, 120, "tarnek_barrett120_M61gs", 24},
    {0, 61, 121, "tarnek_barrett128_M61gs", NONE},
    {0, 61, 125, "tarnek_barrett128_M61gs", NONE},
    {0, 89, 110, "tarnek_barrett128_M89gs", NONE},
    {0, 89, 128, "tarnek_barrett128_M89gs", NONE},
    {0, 89, 129, "tarnek_barrett140_M89gs", NONE},
    {0, 89, 140, "tarnek_barrett140_M89gs", NONE},
    {0, 89, 141, "tarnek_barrett152_M89gs", 13},
    {0, 89, 152, "tarnek_barrett152_M89gs", 24},
    {0, 89, 153, "tarnek_barrett160_M89gs", NONE},
    {0, 107, 128, "tarnek_barrett152_M107gs", 0},
    {0, 107, 152, "tarnek_barrett152_M107gs", 24},
    {0, 107, 153, "tarnek_barrett160_M107gs", NONE},
    {0, 107, 160, "tarnek_barrett160_M107gs", NONE},
    {0, 107, 161, "tarnek_barrett172_M107gs", NONE},
    {0, 107, 172, "tarnek_barrett172_M107gs", NONE},
    {0, 127, 148, "tarnek_barrett183_M127gs", -12},
    {0, 127, 183, "tarnek_barrett183_M127gs", 23},
    {0, 127, 184, "tarnek_barrett185_M127gs", 24},
    {0, 127, 185, "tarnek_barrett185_M127gs", 25},
    {0, 127, 186, "tarnek_barrett188_M127gs", 26},
    {0, 127, 188, "tarnek_barrett188_M127gs", 28},
};

// The trace carries the row's inputs, since a failure in any row reports the same source line. An
// ASSERT that fails ends the whole test and leaves later rows unchecked, while a failed EXPECT
// goes on to the next check.
TEST(KernelChoice, EveryBoundaryOfTheTable) {
  for (const choice_case& c : cases) {
    SCOPED_TRACE(std::string(c.is_fermat ? "GF" : "MM") + " exponent " + std::to_string(c.exponent) + " t " +
                 std::to_string(c.t));
    const factor_kernel* k = choose_factor_kernel(c.is_fermat, c.exponent, c.t);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->name, c.name);
    EXPECT_EQ(k->is_fermat, c.is_fermat);
    if (c.offset == NONE) {
      EXPECT_EQ(k->takes_bit_min_offset, 0);
    } else {
      ASSERT_EQ(k->takes_bit_min_offset, 1);
      // Going through int32_t and then uint32_t keeps the low 32 bits: 25 stays 25, and -12
      // becomes 0xfffffff4.
      EXPECT_EQ(kernel_bit_min_offset(k, c.t - 1), static_cast<uint32_t>(static_cast<int32_t>(c.offset)));
    }
  }
}

// Pins the pattern as a literal, independent of the casts in the table test: 2^32 - 12 =
// 4294967284 = 0xfffffff4.
TEST(KernelChoice, NegativeOffsetIsPassedAsItsThirtyTwoBitPattern) {
  const factor_kernel* k = choose_factor_kernel(0, 31, 52);
  EXPECT_EQ(kernel_bit_min_offset(k, 51), 0xfffffff4u);  // -12
}

// Checks the fields of each row against one another and the row count against FACTOR_KERNEL_COUNT.
// The set drops a repeated name, so its size matches count only if all names differ.
TEST(KernelChoice, TheTableHoldsEachKernelOfTheListOnce) {
  int count;
  const factor_kernel* table = factor_kernel_table(&count);
  ASSERT_EQ(count, zorv::factor::FACTOR_KERNEL_COUNT);
  std::set<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.insert(table[i].name);
    EXPECT_NE(table[i].launch, nullptr) << table[i].name;
    EXPECT_NE(table[i].shared_limit, nullptr) << table[i].name;
    // The longest names reach this limit: tarnek_barrett188_F128_159gs has 14 + 3 + 1 + 8 + 2 = 28
    // characters, without the final zero.
    EXPECT_LE(std::strlen(table[i].name), 28u);
    const std::string w = std::to_string(table[i].width);
    EXPECT_EQ(std::string(table[i].name), "tarnek_barrett" + w + "_" + table[i].family + "gs");
    // family_exponents in kernel_cases.cpp picks its parse pattern, F or M, by is_fermat, so the
    // family's first letter has to agree with the flag.
    EXPECT_EQ(table[i].is_fermat, table[i].family[0] == 'F') << table[i].name;
    // The flag is compared with a bool, so it must be exactly 0 or 1; a subtrahend of zero goes
    // with a kernel that takes no offset.
    EXPECT_EQ(table[i].takes_bit_min_offset, table[i].bit_min_subtrahend != 0) << table[i].name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(count));
}

// The fatal stops print their text on standard output and exit with 1.
void choose_with_stdout_on_stderr(int is_fermat, uint32_t exponent, int t) {
  // EXPECT_EXIT matches the child's standard error, while the message goes to standard output, so
  // descriptor 1 is pointed at descriptor 2. The statement runs in the child process, which leaves
  // the test program's own output alone.
  dup2(2, 1);
  choose_factor_kernel(is_fermat, exponent, t);
}

TEST(KernelChoiceDeathTest, FatalStops) {
  struct fatal {
    int is_fermat;
    uint32_t exponent;
    int t;
    const char* message;
  };
  // The bit level stops lie one above the family's top level: M61 ends at 125, so 126 stops,
  // though exponent 63 has a barrett128 kernel up to 128. Exponent 160 is one above the last
  // Fermat family, and 37 and 32 match no double Mersenne family. The anchors in each pattern let
  // no other output pass.
  const fatal stops[] = {
      {1, 160, 170, "^No kernel for that Fermat number\n$"},
      {1, 4294967295u, 100, "^No kernel for that Fermat number\n$"},
      {1, 31, 97, "^No kernel for that bit level\n$"},
      {1, 63, 129, "^No kernel for that bit level\n$"},
      {1, 95, 161, "^No kernel for that bit level\n$"},
      {1, 127, 184, "^No kernel for that bit level\n$"},
      {1, 159, 189, "^No kernel for that bit level\n$"},
      {0, 31, 97, "^No kernel for that bit level\n$"},
      {0, 61, 126, "^No kernel for that bit level\n$"},
      {0, 89, 154, "^No kernel for that bit level\n$"},
      {0, 107, 173, "^No kernel for that bit level\n$"},
      {0, 127, 189, "^No kernel for that bit level\n$"},
      {0, 37, 100, "^No such kernel!\n$"},
      {0, 32, 60, "^No such kernel!\n$"},
  };
  for (const fatal& f : stops)
    EXPECT_EXIT(choose_with_stdout_on_stderr(f.is_fermat, f.exponent, f.t), ::testing::ExitedWithCode(1),
                f.message)
        << f.exponent << " " << f.t;
}

}  // namespace
