#include "files/work_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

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

// A line's verbatim copy. The copy of a line that was longer than one read
// holds only its first characters and no newline; the newline keeps it a line
// of its own, so that the line after it is not joined to it.
void write_copy(FILE* out, const char* copy, FILE* in) {
  std::fputs(copy, out);
  const size_t n = std::strlen(copy);
  if ((n == 0 || copy[n - 1] != '\n') && !std::feof(in)) std::fputc('\n', out);
}

void write_modified_line(FILE* out, const assignment_line& line, int new_bit_min, const char* tail) {
  std::fprintf(out, "%s", line.kind == 1 ? "MMFactor=" : "FermatFactor=");
  if (line.assignment_id[0] != '\0') std::fprintf(out, "%s,", line.assignment_id);
  std::fprintf(out, "%u,%u,", line.exponent, static_cast<unsigned>(new_bit_min));
  if (line.k_max != 0)
    std::fprintf(out, "%llu", static_cast<unsigned long long>(line.k_max));
  else
    std::fprintf(out, "%u", static_cast<unsigned>(line.bit_max));
  std::fputs(tail, out);
}

// Clearing: the first line number that goes with the assignment's line. The
// lines without an assignment directly above it go too, back to the nearest
// line with one, or, when there is none, back to the first blank line of the
// file (which stays).
unsigned first_dropped_line(FILE* in, const assignment_key& key) {
  unsigned drop_from = UINT_MAX;
  unsigned number = 0;
  char line[WORK_LINE_READ + 1];
  char copy[WORK_LINE_READ + 1];
  char* tail;
  assignment_line parsed;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    ++number;
    const int code = parse_work_line(in, &parsed, copy, &tail, line);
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

}  // namespace

int get_next_assignment(const char* work_file, int* is_fermat, uint32_t* exponent, int* bit_min, int* bit_max,
                        uint64_t* k_min, uint64_t* k_max, int verbosity) {
  FILE* in = std::fopen(work_file, "r");
  if (in == nullptr) {
    std::printf("Can't open workfile %s\n", work_file);
    return 1;
  }
  char line[WORK_LINE_READ + 1];
  unsigned number = 0;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    ++number;
    assignment_line parsed;
    int code = parse_work_line(in, &parsed, nullptr, nullptr, line);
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
  FILE* in = std::fopen(work_file, "r");
  if (in == nullptr) return 3;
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
    in = std::fopen(work_file, "r");
    if (in == nullptr) {
      std::fclose(out);
      return 3;
    }
  }

  bool done = false;
  unsigned number = 0;
  char line[WORK_LINE_READ + 1];
  char copy[WORK_LINE_READ + 1];
  char* tail = nullptr;
  while (std::fgets(line, sizeof line, in) != nullptr) {
    ++number;
    assignment_line parsed;
    const int code = parse_work_line(in, &parsed, copy, &tail, line);
    if (code != WORK_LINE_OK) {
      if (!done && number >= drop_from) continue;
      write_copy(out, copy, in);
    } else if (done || !is_the_assignment(code, parsed, key)) {
      write_copy(out, copy, in);
    } else {
      done = true;
      if (!clear) write_modified_line(out, parsed, new_bit_min, tail);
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
