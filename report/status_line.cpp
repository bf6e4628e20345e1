#include "report/status_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/k_bounds.h"

namespace {

constexpr int HEADER_EVERY = 20;     // status lines per header in full mode
constexpr int TEMPLATE_LIMIT = 250;  // template characters from here on are never used
// A piece of the line is printed once it holds more than this; the longest
// text of one code (a user or computer id) is below 51 characters, so the
// buffer never fills.
constexpr int FLUSH_AFTER = 200;
constexpr int LINE_BYTES = 256;

struct status_text {
  char buf[LINE_BYTES];
  int len = 0;

  void add(const char* fmt, ...) {
    const int room = LINE_BYTES - len;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buf + len, room, fmt, args);
    va_end(args);
    if (n > 0) len += n < room ? n : room - 1;
  }
  void add_char(char c) {
    if (len < LINE_BYTES - 1) {
      buf[len++] = c;
      buf[len] = '\0';
    }
  }
  void print() {
    buf[len] = '\0';
    std::printf("%s", buf);
    len = 0;
  }
};

// The local time of the line, read at its first %d or %T and used by all.
struct line_clock {
  bool read = false;
  std::tm local{};
  const std::tm& get() {
    if (!read) {
      const std::time_t now = report_time_now();
      const std::tm* converted = std::localtime(&now);
      if (converted) local = *converted;
      read = true;
    }
    return local;
  }
};

void add_class_time(status_text& line, uint64_t t) {
  const double seconds = static_cast<double>(t) * 0.001;
  if (t < 100000)
    line.add("%6.3f", seconds);
  else if (t < 1000000)
    line.add("%6.2f", seconds);
  else if (t < 10000000)
    line.add("%6.1f", seconds);
  else
    line.add("%6.0f", seconds);
}

void add_time_left(status_text& line, const run_state* rs) {
  const uint64_t t = rs->class_time_ms;
  if (t <= 250) {
    line.add("  n.a.");
    return;
  }
  const unsigned long long s =
      (static_cast<uint64_t>(PASSING_CLASSES - rs->classes_done) * t + 500) / 1000;
  if (s < 3600)
    line.add("%2llum%02llus", s / 60, s % 60);
  else if (s < 86400)
    line.add("%2lluh%02llum", s / 3600, (s / 60) % 60);
  else
    line.add("%2llud%02lluh", s / 86400, (s / 3600) % 24);
}

double raw_candidates(const run_state* rs) {
  return static_cast<double>(rs->class_blocks) * static_cast<double>(rs->sieve_process_size);
}

void add_raw_candidates(status_text& line, const run_state* rs) {
  if (static_cast<int64_t>(rs->class_blocks) <= 1000000000LL / rs->sieve_process_size)
    line.add("%6.2fM", raw_candidates(rs) * 1e-6);
  else
    line.add("%6.2fG", raw_candidates(rs) * 1e-9);
}

void add_strftime(status_text& line, const char* format, size_t room, const std::tm& when) {
  char text[8];
  if (std::strftime(text, room, format, &when) == 0) text[0] = '\0';
  line.add("%s", text);
}

// Appends the text of "%<code>"; a letter that is no code gives "%%".
void add_code(status_text& line, char code, const run_state* rs, line_clock& clock) {
  switch (code) {
    case '%': line.add_char('%'); break;
    case 'C': line.add("%4d", rs->current_class); break;
    case 'c': line.add("%3d", rs->classes_done); break;
    case 'p': line.add("%5.1f", static_cast<double>(rs->classes_done * 100) * (1.0 / PASSING_CLASSES)); break;
    case 't': add_class_time(line, rs->class_time_ms); break;
    case 'e': add_time_left(line, rs); break;
    case 'n': add_raw_candidates(line, rs); break;
    case 'r': line.add("%6.2f", raw_candidates(rs) / (static_cast<double>(rs->class_time_ms) * 1000.0)); break;
    case 's': line.add("%7d", rs->sieve_primes - 1); break;
    case 'g': line.add("  n.a. "); break;
    case 'W': line.add(" n.a."); break;
    case 'w': line.add("(n.a.)"); break;
    case 'd': add_strftime(line, "%b %d", 7, clock.get()); break;
    case 'T': add_strftime(line, "%H:%M", 6, clock.get()); break;
    case 'U': line.add("%s", rs->v5_user_id); break;
    case 'H': line.add("%s", rs->computer_id); break;
    case 'M': line.add("%-10u", rs->exponent); break;
    case 'l': line.add("%2d", rs->bit_min); break;
    case 'u': line.add("%2d", rs->stage_bit_max); break;
    default: line.add("%%%%"); break;
  }
}

}  // namespace

void show_class_status(run_state* rs) {
  if (rs->header_countdown == 0) {
    std::printf("%s\n", rs->progress_header);
    rs->header_countdown = HEADER_EVERY;
  }
  if (rs->print_mode == 0) --rs->header_countdown;

  status_text line;
  line.buf[0] = '\0';
  line_clock clock;
  const char* format = rs->progress_format;
  for (int i = 0; format[i] != '\0' && i < TEMPLATE_LIMIT;) {
    bool last = false;
    if (format[i] != '%') {
      line.add_char(format[i]);
      i += 1;
    } else if (format[i + 1] == '\0') {
      line.add("%%%%");  // a lone '%' at the end
      last = true;
    } else {
      add_code(line, format[i + 1], rs, clock);
      i += 2;
    }
    if (line.len > FLUSH_AFTER) line.print();
    if (last) break;
  }
  line.add_char(rs->print_mode == 1 ? '\r' : '\n');
  line.print();
  // A compact line ends without a newline, which is what line-buffered
  // output waits for: send it now, so that it shows while the next class runs
  // and stands on the console before a stop signal's lines.
  if (rs->print_mode == 1) std::fflush(stdout);
}
