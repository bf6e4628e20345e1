// One line of the work file: its grammar, its parsed form and the ranges of
// assignments the factor-test kernels support. Nothing here opens or writes
// a file; the work-file functions (work_file.h) read the lines and call these.
#pragma once

#include <cstdint>
#include <cstdio>

// A line is read with one read of at most this many characters (a buffer of
// WORK_LINE_READ + 1 bytes), its newline included when it fits.
constexpr int WORK_LINE_READ = 100;

struct assignment_line {
  int32_t kind;              // 0 "Factor=" (refused), 1 "MMFactor=", 2 "FermatFactor="
  uint32_t exponent;         // e of k*2^e+1, or p of MM_p
  int32_t bit_min;           // 0 .. 255
  int32_t bit_max;           // bit_min+1 .. 255
  uint64_t k_min;            // k limits given by the line, 0 = it gave a bit level
  uint64_t k_max;
  char assignment_id[101];   // text before the first of three commas, else empty
};

// Result codes of parse_work_line.
enum {
  WORK_LINE_OK = 0,
  WORK_LINE_TOO_LONG = 2,    // parsed, but longer than one read (its rest was skipped)
  WORK_LINE_NO_PREFIX = 3,
  WORK_LINE_BAD_FORMAT = 4,
  WORK_LINE_FACTOR = 5,      // a "Factor=" line
  WORK_LINE_BAD_DATA = 6,
  WORK_LINE_BLANK = 7,
  WORK_LINE_COMMENT = 8,
};

// Parses `line`, the text just read from `file` (needed only to skip the rest
// of an over-long line). When line_copy (at least WORK_LINE_READ + 1 bytes) is
// given it receives a verbatim copy of line, and *tail (codes 0 and 2) the
// position in line_copy right after the upper number. `out` is complete only
// for codes 0 and 2.
int parse_work_line(FILE* file, assignment_line* out, char* line_copy, char** tail, char* line);

// How the skipped rest of an over-long line ended.
enum class line_end { none, lf, crlf, other };

// Reads and discards the rest of an over-long line up to and including the
// first control character (code 0 to 31 or 127) or to the end of the file. A
// "\r" directly followed by "\n" is one line end, as in a file read in text
// mode on Windows.
line_end skip_rest_of_line(FILE* file);

// The parse of parse_work_line for a line already read, whose over-long test
// the caller has made (`over_long`: the read ended before the line did).
// `line` may end without its newline. *upper (when not null, with line_copy)
// receives the position in line_copy where the upper number's characters
// begin (after the blanks that precede it).
int parse_work_text(const char* line, bool over_long, assignment_line* out, char* line_copy, char** tail,
                    char** upper = nullptr);

// 1 when the kernels support the exponent and bit range, else 0; at verbosity
// 1 or more a rejection prints its reason and an "Ignoring TF exponent" line.
int assignment_is_valid(int is_fermat, uint32_t exponent, int bit_min, int bit_max, int verbosity);
