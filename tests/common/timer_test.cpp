// The clock: the frequency query, the conversion of a counter value into
// seconds and microseconds, the elapsed time, and the timer test's counts,
// all driven through a replaced counter (the real ten-second test is not run).
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/timer.h"
#include "driver/timertest.h"

namespace {

// The counter the tests drive: a frequency, a value per read given by a
// function of the read's number, and counts of the calls.
int64_t fake_frequency_value = 1000000;
// Counts calls of fake_frequency since the last fake_clock was built. The tests expect 1, however
// many reads follow.
int frequency_queries = 0;
int64_t reads = 0;
int64_t (*fake_value)(int64_t read_number) = nullptr;
int64_t fixed_value = 0;

// The read's number is passed before it is incremented, so the first read after a fake_clock is
// built is number 0. Without a function the read returns fixed_value, but it is still counted.
int64_t fake_read() { return fake_value ? fake_value(reads++) : (reads++, fixed_value); }
int64_t fake_frequency() {
  ++frequency_queries;
  return fake_frequency_value;
}
const timer_counter_source fake_source{fake_read, fake_frequency};

// Installs the fake counter for one test and puts the system counter back.
struct fake_clock {
  // Resets all the shared fake state before the source is installed, so nothing carries over from
  // the test before. Because fixed_value becomes 0 here, a test must assign it after building the
  // clock.
  explicit fake_clock(int64_t frequency, int64_t (*value)(int64_t) = nullptr) {
    fake_frequency_value = frequency;
    frequency_queries = 0;
    reads = 0;
    fake_value = value;
    fixed_value = 0;
    set_timer_counter_source(&fake_source);
  }
  ~fake_clock() { set_timer_counter_source(nullptr); }
};

// Names the timer function that makes the first counter read, and so has to trigger the frequency
// query.
enum first_read { BY_READ_WALL_CLOCK, BY_TIMER_START, BY_TIMER_ELAPSED };

class FrequencyQuery : public ::testing::TestWithParam<first_read> {};

TEST_P(FrequencyQuery, OnceByWhicheverReadComesFirst) {
  fake_clock clock(3579545);
  // Seven whole seconds and one tick, 25056816. The spare tick is less than a microsecond at this
  // frequency, so the stamp reads 7 seconds and 0 microseconds.
  fixed_value = 3579545 * 7 + 1;
  // Installing a source must leave the frequency unknown. Otherwise a frequency cached from the
  // clock before would be used to convert this one's counter values.
  EXPECT_EQ(counter_frequency_known, 0);
  timer_stamp t{0, 0};
  switch (GetParam()) {
    case BY_READ_WALL_CLOCK: read_wall_clock(&t); break;
    case BY_TIMER_START: timer_start(&t); break;
    case BY_TIMER_ELAPSED: timer_elapsed_us(&t); break;
  }
  EXPECT_EQ(frequency_queries, 1);
  EXPECT_EQ(counter_frequency_known, 1);
  EXPECT_EQ(counter_frequency, 3579545);
  // Five rounds of three calls make 15 reads. With the first read that gives the 16 expected
  // below, so each of the three functions reads the counter once per call.
  for (int i = 0; i < 5; ++i) {
    read_wall_clock(&t);
    timer_start(&t);
    timer_elapsed_us(&t);
  }
  EXPECT_EQ(frequency_queries, 1);
  EXPECT_EQ(reads, 16);
  EXPECT_EQ(t.seconds, 7);
}

INSTANTIATE_TEST_SUITE_P(Reads, FrequencyQuery, ::testing::Values(BY_READ_WALL_CLOCK, BY_TIMER_START, BY_TIMER_ELAPSED));

// One counter value at a frequency in ticks per second, and the stamp it must convert to.
struct conversion_case {
  int64_t frequency;
  int64_t counter;
  int32_t seconds;
  int32_t microseconds;
};

class Conversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(Conversion, SecondsAndMicroseconds) {
  const conversion_case& t = GetParam();
  fake_clock clock(t.frequency);
  fixed_value = t.counter;
  // No case expects -1 in either field, so a field that read_wall_clock leaves unwritten fails the
  // comparison.
  timer_stamp s{-1, -1};
  read_wall_clock(&s);
  EXPECT_EQ(s.seconds, t.seconds);
  EXPECT_EQ(s.microseconds, t.microseconds);
}

// The expected fractions are rounded down: 2 ticks at 3 per second are 666666.67 microseconds and
// give 666666. In the case built from 2^32 + 5 seconds, only the 5 is left in the low 32 bits, and
// its one extra tick at 1000 per second gives 1000 microseconds.
INSTANTIATE_TEST_SUITE_P(
    Counters, Conversion,
    ::testing::Values(
        // one tick before the next second: just below 10^6 microseconds
        conversion_case{1000000000, 999999999, 0, 999999}, conversion_case{1000000000, 5999999999, 5, 999999},
        conversion_case{3579545, 3579544, 0, 999999}, conversion_case{10000000, 9999999, 0, 999999},
        conversion_case{2400000000, 2400000000LL * 3 - 1, 2, 999999}, conversion_case{1000001, 1000000, 0, 999999},
        // exact and truncated fractions
        conversion_case{1000000, 7000001, 7, 1}, conversion_case{1000, 999, 0, 999000},
        conversion_case{3, 2, 0, 666666}, conversion_case{1000000000, 1500, 0, 1},
        conversion_case{1000000000, 4000000000LL, 4, 0}, conversion_case{1, 12345, 12345, 0},
        // seconds keep their low 32 bits, read as signed
        conversion_case{1000, ((int64_t{1} << 32) + 5) * 1000 + 1, 5, 1000},
        conversion_case{1000, (int64_t{1} << 31) * 1000, INT32_MIN, 0}));

// floor(ticks * 10^6 / f) in exact arithmetic (GMP; the values pass 2^64).
int64_t exact_microseconds(int64_t ticks, int64_t f) {
  // Loads a 64-bit value in two halves of 32 bits, because mpz_set_ui takes an unsigned long,
  // which has only 32 bits on some platforms. The upper half goes in first and is shifted up
  // before the lower one is added.
  auto set = [](mpz_t z, int64_t v) {
    mpz_set_ui(z, static_cast<unsigned long>(static_cast<uint64_t>(v) >> 32));
    mpz_mul_2exp(z, z, 32);
    mpz_add_ui(z, z, static_cast<unsigned long>(static_cast<uint64_t>(v) & 0xffffffffu));
  };
  mpz_t t, d;
  mpz_inits(t, d, nullptr);
  set(t, ticks);
  set(d, f);
  mpz_mul_ui(t, t, 1000000);
  mpz_fdiv_q(t, t, d);
  // Holds only for ticks below f, which keeps the quotient under 10^6 and so within an unsigned
  // long of either size. Callers must pass the part of a second, not the whole counter.
  const int64_t r = static_cast<int64_t>(mpz_get_ui(t));  // below 10^6
  mpz_clears(t, d, nullptr);
  return r;
}

// Whatever the frequency, a counter one tick before a whole second gives
// 999999 microseconds, and no counter value gives more than the exact
// quotient (computed here in 128-bit integers) nor 10^6.
TEST(Conversion, NeverReachesAWholeSecond) {
  std::vector<int64_t> frequencies;
  // Ten frequencies from 1000001 up to 19683088570, each three times the last plus 7, so that they
  // are not round numbers. The upper ones need more than 32 bits.
  for (int64_t f = 1000001; f < 20000000000LL; f = f * 3 + 7) frequencies.push_back(f);
  frequencies.insert(frequencies.end(), {1000000, 1193182, 3579545, 14318180, 1000000000, 2599999999, 4294967296});
  for (const int64_t f : frequencies) {
    // The last two ticks of a second, about a half, just over a third, and the first tick. All are
    // below f, so the whole seconds stay at 11.
    for (const int64_t ticks : {f - 1, f - 2, f / 2, f / 3 + 1, int64_t{1}}) {
      fake_clock clock(f);
      fixed_value = 11 * f + ticks;
      timer_stamp s;
      read_wall_clock(&s);
      const int64_t exact = exact_microseconds(ticks, f);
      EXPECT_EQ(s.seconds, 11) << f;
      EXPECT_LT(s.microseconds, 1000000) << f << " " << ticks;
      EXPECT_LE(s.microseconds, exact) << f << " " << ticks;
      // The conversion may fall one microsecond short of the exact quotient, but it may not exceed
      // it.
      EXPECT_GE(s.microseconds, exact - 1) << f << " " << ticks;
      // Here the one microsecond of slack is taken away. The exact value is 10^6 - 10^6 / f, and
      // with f at least 10^6 its floor is 999999.
      if (ticks == f - 1) {
        EXPECT_EQ(s.microseconds, 999999) << f;
      }
    }
  }
}

struct elapsed_case {
  const char* name;
  timer_stamp start;
  int64_t now_counter;  // at 10^6 ticks per second
  uint64_t expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const elapsed_case& c, std::ostream* os) { *os << c.name; }

class Elapsed : public ::testing::TestWithParam<elapsed_case> {};

// At 10^6 ticks per second a tick is a microsecond, so the expected value is the counter less
// seconds * 10^6 + microseconds. For the first case that is 6000001 - 5999999 = 2.
TEST_P(Elapsed, MicrosecondsFromTheStamp) {
  const elapsed_case& t = GetParam();
  fake_clock clock(1000000);
  fixed_value = t.now_counter;
  EXPECT_EQ(timer_elapsed_us(&t.start), t.expected);
}

// The stamp {-3, 500000} stands for -2500000 microseconds, so a counter of 1000000 is 3500000
// later. A counter 2 behind its stamp gives 2^64 - 2.
INSTANTIATE_TEST_SUITE_P(
    Stamps, Elapsed,
    ::testing::Values(elapsed_case{"AcrossASecondsChange", {5, 999999}, 6000001, 2},
                      elapsed_case{"WithinASecond", {5, 10}, 5000025, 15},
                      elapsed_case{"Zero", {5, 10}, 5000010, 0},
                      elapsed_case{"BeyondThirtyTwoBits", {0, 0}, 3000000000LL, 3000000000ULL},
                      elapsed_case{"BackwardsIsNegativeReadUnsigned", {6, 1}, 5999999, static_cast<uint64_t>(-2)},
                      elapsed_case{"NegativeStartSeconds", {-3, 500000}, 1000000, 3500000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Elapsed, FromAStampOfTheSameClock) {
  // Read 0 belongs to timer_start and read 1 to timer_elapsed_us. An extra read in either would
  // shift the numbering and change the result.
  fake_clock clock(1000000, [](int64_t n) { return n == 0 ? int64_t{5999999} : int64_t{6000001}; });
  timer_stamp start;
  timer_start(&start);
  EXPECT_EQ(start.seconds, 5);
  EXPECT_EQ(start.microseconds, 999999);
  EXPECT_EQ(timer_elapsed_us(&start), 2u);
}

// The timer test over clocks of known behaviour. Read 0 is the start stamp;
// read i is the test's i-th measurement. The clocks start in mid-second.
constexpr int64_t ORIGIN = 123456789;

struct timer_test_case {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. They depend on
  // the read's number and ORIGIN alone.
  int64_t (*clock)(int64_t read_number);
  std::string output;
};

void PrintTo(const timer_test_case& c, std::ostream* os) { *os << c.name; }

class TimerTest : public ::testing::TestWithParam<timer_test_case> {};

TEST_P(TimerTest, CountsTheSteps) {
  const timer_test_case& t = GetParam();
  fake_clock clock(1000000, t.clock);
  // Capturing has to begin before the run and ends with GetCapturedStdout, which returns the whole
  // text for an exact comparison.
  testing::internal::CaptureStdout();
  run_timer_test();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), t.output);
  EXPECT_EQ(frequency_queries, 1);
}

// The steady clock reaches ten seconds at read 10000, which still counts. The coarse clock moves
// on every third read, so it gets there at read 6000 with 2000 steps forward and 4000 of zero.
// Stepping back, reads 4, 5 and 6 give 4000, 3000 and 6000: one negative step, then the biggest of
// 3000. With one huge step the smallest is expected as 1000000, not 12000001.
INSTANTIATE_TEST_SUITE_P(
    Clocks, TimerTest,
    ::testing::Values(
        timer_test_case{"SteadyMillisecondSteps", [](int64_t n) { return ORIGIN + n * 1000; },
                        "checking timer functions\n"
                        "  10000 time measurements within ten seconds\n"
                        "  negative steps: 0\n"
                        "  zero steps:     0\n"
                        "  positive steps: 10000\n"
                        "  smallest (non-zero) time step: 1000usec\n"
                        "  biggest time step:             1000usec\n"},
        timer_test_case{"CoarseClock", [](int64_t n) { return ORIGIN + (n / 3) * 5000; },
                        "checking timer functions\n"
                        "  6000 time measurements within ten seconds\n"
                        "  negative steps: 0\n"
                        "  zero steps:     4000\n"
                        "  positive steps: 2000\n"
                        "  smallest (non-zero) time step: 5000usec\n"
                        "  biggest time step:             5000usec\n"},
        timer_test_case{"OneStepBack", [](int64_t n) { return ORIGIN + (n == 5 ? 3000 : n * 1000); },
                        "checking timer functions\n"
                        "  10000 time measurements within ten seconds\n"
                        "  negative steps: 1\n"
                        "  zero steps:     0\n"
                        "  positive steps: 9999\n"
                        "  smallest (non-zero) time step: 1000usec\n"
                        "  biggest time step:             3000usec\n"},
        timer_test_case{"OneHugeStep", [](int64_t n) { return ORIGIN + (n == 0 ? 0 : 12000000 + n); },
                        "checking timer functions\n"
                        "  1 time measurements within ten seconds\n"
                        "  negative steps: 0\n"
                        "  zero steps:     0\n"
                        "  positive steps: 1\n"
                        "  smallest (non-zero) time step: 1000000usec\n"
                        "  biggest time step:             12000001usec\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
