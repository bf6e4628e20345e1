// The status line after a class: every template code with its boundaries,
// the odd templates, the flush of long lines, the line ends of the two
// modes, the header countdown and the one clock reading per line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/run_state.h"
#include "report/status_line.h"
#include "tests/report/report_test_util.h"

namespace {

using zorv::test::capture_stdout;

// Checks show_class_status by filling a run_state, capturing what it prints to stdout and
// comparing that with exact text. The fixture resets the state to one fixed baseline, and a test
// changes only the fields its case depends on before the call. Time comes from a replaceable
// source, here a counter that moves on at each read, so the tests can check both the printed time
// and how often it was asked for.
int clock_reads = 0;
std::time_t clock_value = 0;
std::time_t fixed_clock() {
  ++clock_reads;
  return clock_value++;  // a second later at every read
}

class StatusLine : public testing::Test {
 protected:
  run_state rs;

  void SetUp() override {
    // The expected dates and times are in UTC, and tzset makes the C library take up the changed
    // TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    clock_reads = 0;
    clock_value = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
    set_report_time_source(fixed_clock);
    init_run_state(&rs);
    std::strcpy(rs.progress_header, "    class |  raw cand. |    time |    ETA |  raw rate | SievePrimes");
    rs.print_mode = 0;
    // A header is printed when the countdown is 0 at the start of a line. Starting at 5 keeps it
    // out of the template tests, which print at most four lines per setup.
    rs.header_countdown = 5;
    rs.current_class = 17;
    // The baseline ETA follows from 960 classes: 955 left at 1234 ms each is 1178.47 s, shown as
    // 19m38s.
    rs.classes_done = 5;
    rs.class_time_ms = 1234;
    // 1024 blocks of 8192 candidates are 8388608, shown as 8.39M; over 1.234 s that gives the rate
    // 6.80.
    rs.class_blocks = 1024;
    rs.sieve_process_size = 8192;
    rs.sieve_primes = 82486;
    rs.exponent = 100;
    rs.bit_min = 128;
    rs.stage_bit_max = 129;
    std::strcpy(rs.v5_user_id, "alice");
    std::strcpy(rs.computer_id, "box1");
  }
  // The time source is set outside rs, so it would stay in force after the fixture is gone.
  void TearDown() override { set_report_time_source(nullptr); }

  // Cuts the template to the size of progress_format, terminates it and returns the captured
  // output, line end included.
  std::string line(const std::string& format) {
    std::strncpy(rs.progress_format, format.c_str(), sizeof rs.progress_format - 1);
    rs.progress_format[sizeof rs.progress_format - 1] = '\0';
    return capture_stdout([this] { show_class_status(&rs); });
  }
};

TEST_F(StatusLine, CodesAndTheirBoundaries) {
  struct row {
    const char* format;
    std::function<void(run_state&)> set;
    std::string text;  // without the newline
  };
  auto none = [](run_state&) {};
  // The inner lambda captures by value because it is called after the outer one has returned.
  auto time_ms = [](uint64_t t) { return [t](run_state& r) { r.class_time_ms = t; }; };
  // The ETA is hidden by class time, not by time left: 250 ms gives n.a. with 959 classes to go,
  // while 251 ms gives 0m00s with one to go.
  auto done_time = [](int done, uint64_t t) {
    return [done, t](run_state& r) {
      r.classes_done = done;
      r.class_time_ms = t;
    };
  };
  // The unit changes at 10^9 before rounding: 122070 * 8192 = 999997440 still prints as 1000.00M,
  // and one more block gives 1.00G.
  auto blocks = [](int b) { return [b](run_state& r) { r.class_blocks = b; }; };
  // An unknown code, or a lone percent sign at the end, prints two percent signs and drops the
  // code letter. The decimals of %t are chosen from the unrounded milliseconds, so 999999 prints
  // as 1000.00, wider than the usual six characters.
  const row rows[] = {
      {"", none, ""},
      {"plain text | 1", none, "plain text | 1"},
      {"%%", none, "%"},
      {"100%% done", none, "100% done"},
      {"%x", none, "%%"},
      {"a%Zb", none, "a%%b"},
      {"%", none, "%%"},
      {"ab%", none, "ab%%"},
      {"%C", none, "  17"},
      {"%C", [](run_state& r) { r.current_class = 4619; }, "4619"},
      {"%c", none, "  5"},
      {"%c", [](run_state& r) { r.classes_done = 960; }, "960"},
      {"%p", [](run_state& r) { r.classes_done = 480; }, " 50.0"},
      {"%p", [](run_state& r) { r.classes_done = 960; }, "100.0"},
      {"%p", [](run_state& r) { r.classes_done = 1; }, "  0.1"},
      {"%t", time_ms(1), " 0.001"},
      {"%t", time_ms(1234), " 1.234"},
      {"%t", time_ms(99999), "99.999"},
      {"%t", time_ms(100000), "100.00"},
      {"%t", time_ms(999999), "1000.00"},
      {"%t", time_ms(1000000), "1000.0"},
      {"%t", time_ms(9999999), "10000.0"},
      {"%t", time_ms(12345678), " 12346"},
      {"%e", done_time(1, 250), "  n.a."},
      {"%e", done_time(959, 251), " 0m00s"},
      {"%e", done_time(959, 3599000), "59m59s"},
      {"%e", done_time(959, 3600000), " 1h00m"},
      {"%e", done_time(1, 60000), "15h59m"},
      {"%e", done_time(959, 86399000), "23h59m"},
      {"%e", done_time(959, 86400000), " 1d00h"},
      {"%e", done_time(1, 100000), " 1d02h"},
      {"%e", done_time(900, 1000), " 1m00s"},
      {"%e", done_time(959, 1499), " 0m01s"},  // rounded to whole seconds
      {"%e", done_time(959, 1500), " 0m02s"},
      {"%n", none, "  8.39M"},
      {"%n", blocks(122070), "1000.00M"},
      {"%n", blocks(122071), "  1.00G"},
      {"%n", [](run_state& r) { r.sieve_process_size = 65536; r.class_blocks = 15258; }, "999.95M"},
      {"%n", [](run_state& r) { r.sieve_process_size = 65536; r.class_blocks = 15259; }, "  1.00G"},
      {"%r", none, "  6.80"},
      {"%r", [](run_state& r) { r.class_blocks = 100000; r.class_time_ms = 1; }, "819200.00"},
      {"%s", none, "  82485"},
      {"%g", none, "  n.a. "},
      {"%W", none, " n.a."},
      {"%w", none, "(n.a.)"},
      {"%U", none, "alice"},
      {"%H", none, "box1"},
      {"%U/%H", [](run_state& r) { r.v5_user_id[0] = '\0'; }, "/box1"},
      {"%M|", none, "100       |"},
      {"%M|", [](run_state& r) { r.exponent = 4294967295u; }, "4294967295|"},
      {"%l-%u", none, "128-129"},
      {"%l-%u", [](run_state& r) { r.bit_min = 5; r.stage_bit_max = 6; }, " 5- 6"},
      {"%d", none, "Nov 14"},
      {"%T", none, "22:13"},
      {"%C/4620 |    %n | %ts | %e | %rM/s |     %s", none,
       "  17/4620 |      8.39M |  1.234s | 19m38s |   6.80M/s |       82485"},
  };
  for (const row& r : rows) {
    // Undoes the previous row's edit and restores the header countdown, which would otherwise run
    // out after five rows.
    SetUp();
    r.set(rs);
    EXPECT_EQ(line(r.format), r.text + "\n") << "template \"" << r.format << "\"";
  }
}

TEST_F(StatusLine, LongTemplates) {
  // 230 ordinary characters: printed in two pieces, the same text
  const std::string chars230(230, 'x');
  EXPECT_EQ(line(chars230), chars230 + "\n");
  // only the first 250 characters of the template are used
  EXPECT_EQ(line(std::string(255, 'y')), std::string(250, 'y') + "\n");
  // a code that starts at index 249 is still expanded
  EXPECT_EQ(line(std::string(249, 'z') + "%C"), std::string(249, 'z') + "  17\n");
  // many long codes: the line is flushed in pieces, nothing is lost
  const std::string id(49, 'u');
  std::strcpy(rs.v5_user_id, id.c_str());
  std::string format, expected;
  for (int i = 0; i < 60; ++i) {
    format += "%U|";
    expected += id + "|";
  }
  format += "%M";
  expected += "100       ";
  // The template has only 182 characters, below the limit of 250, but expands to 3010.
  EXPECT_EQ(line(format), expected + "\n");
}

TEST_F(StatusLine, CompactModeEndsWithACarriageReturn) {
  rs.print_mode = 1;
  EXPECT_EQ(line("%C"), "  17\r");
  EXPECT_EQ(line(""), "\r");
}

TEST_F(StatusLine, HeaderEvery20LinesInFullMode) {
  const std::string header = std::string(rs.progress_header) + "\n";
  rs.header_countdown = 0;
  std::strcpy(rs.progress_format, "%C");
  std::string out;
  for (int i = 1; i <= 45; ++i) {
    rs.current_class = i;
    out += capture_stdout([this] { show_class_status(&rs); });
  }
  std::string expected;
  for (int i = 1; i <= 45; ++i) {
    if (i == 1 || i == 21 || i == 41) expected += header;
    char text[16];
    std::snprintf(text, sizeof text, "%4d\n", i);
    expected += text;
  }
  EXPECT_EQ(out, expected);
  EXPECT_EQ(rs.header_countdown, 15);
}

TEST_F(StatusLine, HeaderOncePerBitLevelInCompactMode) {
  rs.print_mode = 1;
  rs.header_countdown = 0;
  std::strcpy(rs.progress_format, "%C");
  std::string out;
  for (int i = 1; i <= 45; ++i) {
    rs.current_class = i;
    out += capture_stdout([this] { show_class_status(&rs); });
  }
  std::string expected = std::string(rs.progress_header) + "\n";
  for (int i = 1; i <= 45; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "%4d\r", i);
    expected += text;
  }
  EXPECT_EQ(out, expected);
  // Compact lines do not count down, so the value set with the first header stays and no second
  // one appears.
  EXPECT_EQ(rs.header_countdown, 20);
}

TEST_F(StatusLine, OneClockReadingPerLine) {
  clock_value = 1700006399;  // 23:59:59: a second reading would be the next day
  EXPECT_EQ(line("%d %T %d"), "Nov 14 23:59 Nov 14\n");
  EXPECT_EQ(clock_reads, 1);
  // The first line's single reading moved the clock to 1700006400, which is midnight.
  EXPECT_EQ(line("%T"), "00:00\n") << "each line reads the clock afresh";
  EXPECT_EQ(clock_reads, 2);
  // The text is ignored; only the unchanged read count matters.
  line("%C %t %e");
  EXPECT_EQ(clock_reads, 2) << "no reading without %d or %T";
}

}  // namespace
