#include "files/work_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "files/replace_file.h"
#include "files/work_line.h"

namespace {

const char* skip_reason(int code) {
  switch (code) {
    case WORK_LINE_TOO_LONG: return "line is too long\n";
    case WORK_LINE_NO_PREFIX: return "doesn't begin with Factor=\n";
    case WORK_LINE_BAD_FORMAT: return "invalid format\n";
    case WORK_LINE_FACTOR: return "Use tarnek to factor Mersenne numbers\n";
    default: return "invalid data\n";
  }
}

struct assignment_key {
  int is_fermat;
  uint32_t exponent;
  int bit_min;
  int bit_max;
  uint64_t k_min;  // 0 = any
  uint64_t k_max;  // 0 = any
};

bool is_the_assignment(int code, const assignment_line& line, const assignment_key& key) {
  return code == WORK_LINE_OK && line.kind == (key.is_fermat ? 2 : 1) && line.exponent == key.exponent &&
         line.bit_min == key.bit_min && line.bit_max == key.bit_max &&
         (key.k_min == 0 || line.k_min == key.k_min) && (key.k_max == 0 || line.k_max == key.k_max);
}

// One line of the work file as one read of at most WORK_LINE_READ characters
// takes it, in the form the parser and the rewrite work with.
struct work_file_line {
  char text[WORK_LINE_READ + 1];  // the line without its line end, up to its first NUL
  const char* end;                // what follows it in the file: "\n", "\r\n" or ""
  bool over_long;                 // the read ended before the line did (its rest is skipped)
};

// Reads the next line. "\r\n" is a line end as "\n" is, also when the "\r" is
// the last character a read takes, so that a file saved with Windows line
// ends reads as it does in text mode on Windows. A NUL ends the line's text
// (the rest up to the line end is dropped) but not the line, so the next
// line is never joined to it. Returns false at the end of the file.
bool read_line(FILE* in, work_file_line* line) {
  char raw[WORK_LINE_READ];
  size_t n = 0;
  int c = 0;
  while (n < WORK_LINE_READ && (c = std::getc(in)) != EOF) {
    raw[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0) return false;

  size_t body = n;
  line->end = "";
  line->over_long = false;
  if (raw[n - 1] == '\n') {
    body = n - 1;
    line->end = "\n";
    if (body > 0 && raw[body - 1] == '\r') {
      --body;
      line->end = "\r\n";
    }
  } else if (n == WORK_LINE_READ) {
    const int next = raw[n - 1] == '\r' ? std::getc(in) : EOF;
    if (next == '\n') {
      body = n - 1;
      line->end = "\r\n";
    } else {
      if (next != EOF) std::ungetc(next, in);
      line->over_long = true;
      switch (skip_rest_of_line(in)) {
        case line_end::none: line->end = ""; break;
        case line_end::crlf: line->end = "\r\n"; break;
        default: line->end = "\n"; break;
      }
    }
  }
  const void* nul = std::memchr(raw, '\0', body);
  if (nul != nullptr) body = static_cast<size_t>(static_cast<const char*>(nul) - raw);
  std::memcpy(line->text, raw, body);
  line->text[body] = '\0';
  return true;
}

int parse_line(const work_file_line& line, assignment_line* out, char* copy, char** tail, char** upper = nullptr) {
  return parse_work_text(line.text, line.over_long, out, copy, tail, upper);
}

// A line's verbatim copy, with the line end it had. The copy of a line that
// was longer than one read holds only its first characters; its line end
// keeps it a line of its own, so that the line after it is not joined to it.
void write_copy(FILE* out, const work_file_line& line) {
  std::fputs(line.text, out);
  std::fputs(line.end, out);
}

std::string formatted(const char* format, unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// The rewritten line must read back as the same assignment with the new
// lower level, and fit in one read (WORK_LINE_READ - 1 characters before its
// line end: a last line without newline of WORK_LINE_READ is over-long too).
bool reads_back(const std::string& text, const assignment_line& old, int new_bit_min, const char* old_tail) {
  if (text.size() > WORK_LINE_READ - 1) return false;
  assignment_line again;
  char copy[WORK_LINE_READ + 1];
  char* tail = nullptr;
  if (parse_work_text(text.c_str(), false, &again, copy, &tail) != WORK_LINE_OK) return false;
  return again.kind == old.kind && std::strcmp(again.assignment_id, old.assignment_id) == 0 &&
         again.exponent == old.exponent && again.bit_min == new_bit_min && again.bit_max == old.bit_max &&
         again.k_min == 0 && again.k_max == old.k_max && std::strcmp(tail, old_tail) == 0;
}

// The new text of a modified line: the canonical prefix, the identifier, the
// exponent and the new lower level, then the upper value and the old tail.
// The upper value is written as a number ("%llu" for a k, "%u" for a bit
// level) when that reads back the same and fits; else as the old line had it
// (a k above 2^53 rounded through a double, a tail that would continue the
// number, a line that would grow too long). When neither reads back, the line
// stays as it was.
std::string modified_line(const assignment_line& line, int new_bit_min, const char* upper, const char* tail,
                          const char* old_text) {
  std::string head = line.kind == 1 ? "MMFactor=" : "FermatFactor=";
  if (line.assignment_id[0] != '\0') head += std::string(line.assignment_id) + ",";
  head += formatted("%llu,", line.exponent) + formatted("%llu,", static_cast<unsigned>(new_bit_min));
  const std::string number =
      line.k_max != 0 ? formatted("%llu", line.k_max) : formatted("%llu", static_cast<unsigned>(line.bit_max));
  const std::string as_number = head + number + tail;
  if (reads_back(as_number, line, new_bit_min, tail)) return as_number;
  const std::string as_before = head + std::string(upper, tail) + tail;
  if (reads_back(as_before, line, new_bit_min, tail)) return as_before;
  return old_text;
}

// Clearing: the first line number that goes with the assignment's line. The
// lines without an assignment directly above it go too, back to the nearest
// line with one, or, when there is none, back to the first blank line of the
// file (which stays).
unsigned first_dropped_line(FILE* in, const assignment_key& key) {
  unsigned drop_from = UINT_MAX;
  unsigned number = 0;
  work_file_line line;
  assignment_line parsed;
  while (read_line(in, &line)) {
    ++number;
    const int code = parse_line(line, &parsed, nullptr, nullptr);
    if (is_the_assignment(code, parsed, key)) {
      if (number < drop_from) drop_from = number;
      break;
    }
    if (code == WORK_LINE_OK)
      drop_from = number + 1;
    else if (code == WORK_LINE_BLANK && drop_from == UINT_MAX)
      drop_from = number + 1;
  }
  return drop_from;
}

// Opens the work file for reading. A directory can't be a work file: on
// POSIX systems fopen opens one and only the reads fail, which would make it
// look like an empty work file.
FILE* open_work_file(const char* work_file) {
  FILE* in = std::fopen(work_file, "r");
#if !defined(_WIN32)
  struct stat st;
  if (in != nullptr && fstat(fileno(in), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(in);
    return nullptr;
  }
#endif
  return in;
}

// True when the work file is the rewrite's temporary file, under whatever
// name: the rewrite would truncate it before reading it.
bool is_temporary_file(const char* work_file) {
#if defined(_WIN32)
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string a = fs::absolute(work_file, ec).lexically_normal().string();
  if (ec) return false;
  const std::string b = fs::absolute(WORK_FILE_TMP_NAME, ec).lexically_normal().string();
  if (ec || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
#else
  struct stat a, b;
  return stat(work_file, &a) == 0 && stat(WORK_FILE_TMP_NAME, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
#endif
}

}  // namespace

int get_next_assignment(const char* work_file, int* is_fermat, uint32_t* exponent, int* bit_min, int* bit_max,
                        uint64_t* k_min, uint64_t* k_max, int verbosity) {
  if (is_temporary_file(work_file)) {
    std::printf("ERROR: the work file can't be \"%s\", the name of the temporary file of its rewrite\n",
                WORK_FILE_TMP_NAME);
    return 1;
  }
  FILE* in = open_work_file(work_file);
  if (in == nullptr) {
    std::printf("Can't open workfile %s\n", work_file);
    return 1;
  }
  work_file_line line;
  unsigned number = 0;
  while (read_line(in, &line)) {
    ++number;
    assignment_line parsed;
    int code = parse_line(line, &parsed, nullptr, nullptr);
    if (code == WORK_LINE_BLANK || code == WORK_LINE_COMMENT) continue;
    if (code == WORK_LINE_OK) {
      const int fermat = parsed.kind == 2 ? 1 : 0;
      if (assignment_is_valid(fermat, parsed.exponent, parsed.bit_min, parsed.bit_max, verbosity)) {
        std::fclose(in);
        *is_fermat = fermat;
        *exponent = parsed.exponent;
        *bit_min = parsed.bit_min;
        *bit_max = parsed.bit_max;
        *k_min = parsed.k_min;
        *k_max = parsed.k_max;
        return 0;
      }
      code = WORK_LINE_BAD_DATA;
    }
    if (verbosity >= 1)
      std::printf("WARNING: ignoring line %u in \"%s\"! Reason: %s", number, work_file, skip_reason(code));
  }
  std::fclose(in);
  return 2;
}

int modify_assignment(const char* work_file, int is_fermat, uint32_t exponent, int bit_min, int bit_max,
                      uint64_t k_min, uint64_t k_max, int new_bit_min) {
  FILE* in = open_work_file(work_file);
  if (in == nullptr) return 3;
  if (is_temporary_file(work_file)) {
    std::fclose(in);
    return 4;
  }
  FILE* out = std::fopen(WORK_FILE_TMP_NAME, "w");
  if (out == nullptr) {
    std::fclose(in);
    return 4;
  }
  const assignment_key key{is_fermat, exponent, bit_min, bit_max, k_min, k_max};
  const bool clear = !(bit_min < new_bit_min && new_bit_min < bit_max);
  const unsigned drop_from = clear ? first_dropped_line(in, key) : UINT_MAX;

  errno = 0;
  std::rewind(in);
  if (errno != 0) {
    std::fclose(in);
    in = open_work_file(work_file);
    if (in == nullptr) {
      std::fclose(out);
      return 3;
    }
  }

  bool done = false;
  unsigned number = 0;
  work_file_line line;
  char copy[WORK_LINE_READ + 1];
  char* tail = nullptr;
  char* upper = nullptr;
  while (read_line(in, &line)) {
    ++number;
    assignment_line parsed;
    const int code = parse_line(line, &parsed, copy, &tail, &upper);
    if (code != WORK_LINE_OK) {
      if (!done && number >= drop_from) continue;
      write_copy(out, line);
    } else if (done || !is_the_assignment(code, parsed, key)) {
      write_copy(out, line);
    } else {
      done = true;
      if (!clear) {
        std::fputs(modified_line(parsed, new_bit_min, upper, tail, line.text).c_str(), out);
        std::fputs(line.end, out);
      }
    }
  }
  // A read error would leave the rest of the work file out of the new one,
  // a write error (a full disk) a cut copy: either must not replace it.
  const bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (!done) {
    std::fclose(out);
    return 5;
  }
  bool write_failed = std::ferror(out) != 0 || flush_file_to_disk(out) != 0;
  if (std::fclose(out) != 0) write_failed = true;
  if (read_failed) return 3;
  if (write_failed) return 4;

  // One atomic step from the old content to the new: a crash or a failed
  // replacement leaves the old work file complete.
  if (replace_file(WORK_FILE_TMP_NAME, work_file) != 0) return 6;
  return 0;
}
