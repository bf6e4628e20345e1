#include "files/work_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/k_bounds.h"

namespace {

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* skip_blanks(const char* p) {
  while (*p != '\0' && is_blank(*p)) ++p;
  return p;
}

// "//" or two backslashes: a comment, or the start of a line's trailing comment.
bool comment_starts(const char* p) {
  return (p[0] == '/' && p[1] == '/') || (p[0] == '\\' && p[1] == '\\');
}

bool has_prefix_any_case(const char* p, const char* prefix) {
  for (; *prefix != '\0'; ++p, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*prefix)))
      return false;
  return true;
}

// The exponent as a 32-bit strtoul reads it: a value above 2^32-1 is out of
// range, a leading minus sign negates the value modulo 2^32. The conversion
// is done in 64 bits so that it behaves the same where unsigned long is wider.
int read_exponent(const char* start, const char** end, uint32_t* value) {
  const char* s = skip_blanks(start);
  const bool negative = *s == '-';
  char* stop;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &stop, 10);
  *end = stop;
  if (stop == s) return WORK_LINE_BAD_FORMAT;
  if (errno != 0) return WORK_LINE_BAD_DATA;
  const unsigned long long magnitude = negative ? 0ULL - v : v;
  if (magnitude > 0xFFFFFFFFULL) return WORK_LINE_BAD_DATA;
  const uint32_t m = static_cast<uint32_t>(magnitude);
  *value = negative ? 0u - m : m;
  return WORK_LINE_OK;
}

// log2 of k rounded to the nearest double; exact for powers of two.
double log2_of_k(uint64_t k) {
  const double d = static_cast<double>(k);
  int e;
  if (std::frexp(d, &e) == 0.5) return e - 1;
  return std::log2(d);
}

bool is_double_mersenne_exponent(uint32_t p) { return p == 31 || p == 61 || p == 89 || p == 107 || p == 127; }

// Bit level t holds k from calculate_k_min(t-1) to calculate_k_max(t). The
// level taken from the logarithm of k can miss that by one level: a double
// Mersenne level starts about 2^(t-1-2p) above the power of two 2^(t-1-p), a
// generalized Fermat level ends just below one (so an upper k that is a power
// of two belongs to the next level), and beyond 2^53 the logarithm of k is
// rounded as well. The level is moved to the one that holds k, so that every
// k of the line lies in one of the line's levels. Only levels with defined
// bounds are moved; the others are refused as unsupported anyway.
int level_holding_k(int kind, uint32_t exponent, uint64_t k, bool upper, int level) {
  const int is_fermat = kind == 2;
  if (is_fermat ? exponent > 255 : !is_double_mersenne_exponent(exponent)) return level;
  const int lowest = static_cast<int>(exponent) + 1, highest = static_cast<int>(exponent) + 64;
  if (upper) {
    while (level >= lowest && level < highest && calculate_k_max(is_fermat, exponent, level) < k) ++level;
  } else {
    while (level > lowest && level <= highest && calculate_k_min(is_fermat, exponent, level) > k) --level;
  }
  return level;
}

// One bound of the line: a value below 1000 is a bit level, a larger one a
// value of k whose bit level follows from its logarithm (the lower bound
// takes the floor, the upper bound the ceiling).
int convert_bound(double v, int kind, uint32_t exponent, bool upper, int* bit, uint64_t* k) {
  if (v < 1000.0) {
    const double level = std::trunc(v);
    if (!(level >= 0.0 && level <= 255.0)) return WORK_LINE_BAD_DATA;
    *bit = static_cast<int>(level);
    *k = 0;
    return WORK_LINE_OK;
  }
  if (!(v >= 1000.0)) return WORK_LINE_BAD_DATA;  // NaN
  constexpr double two_to_64 = 18446744073709551616.0;
  uint64_t kv;
  if (v < 1e15) {
    kv = static_cast<uint64_t>(v + 0.5);  // nearest integer, halves up
  } else {
    // large values are rounded to a multiple of 1000
    const double r = v * 0.001 + 0.5;
    if (!(r < two_to_64)) return WORK_LINE_BAD_DATA;
    const uint64_t thousands = static_cast<uint64_t>(r);
    if (thousands > UINT64_MAX / 1000) return WORK_LINE_BAD_DATA;
    kv = thousands * 1000;
  }
  const double log = log2_of_k(kv);
  const double whole = upper ? std::ceil(log) : std::floor(log);
  const double level = static_cast<double>(exponent) + whole + (kind == 1 ? 1.0 : 0.0);
  if (!(level >= 0.0 && level <= 255.0)) return WORK_LINE_BAD_DATA;
  *bit = static_cast<int>(level);
  *bit = level_holding_k(kind, exponent, kv, upper, *bit);
  *k = kv;
  return WORK_LINE_OK;
}

int read_bound(const char* start, const char** end, int kind, uint32_t exponent, bool upper, int* bit,
               uint64_t* k) {
  char* stop;
  errno = 0;
  const double v = std::strtod(start, &stop);
  *end = stop;
  if (stop == start) return WORK_LINE_BAD_FORMAT;
  if (errno != 0) return WORK_LINE_BAD_DATA;
  return convert_bound(v, kind, exponent, upper, bit, k);
}

}  // namespace

line_end skip_rest_of_line(FILE* file) {
  int c;
  do c = std::getc(file);
  while (c != EOF && c >= 32 && c != 127);
  if (c == EOF) return line_end::none;
  if (c == '\n') return line_end::lf;
  if (c == '\r') {
    const int next = std::getc(file);
    if (next == '\n') return line_end::crlf;
    if (next != EOF) std::ungetc(next, file);
  }
  return line_end::other;
}

int parse_work_line(FILE* file, assignment_line* out, char* line_copy, char** tail, char* line) {
  // A full read without its newline, before the end of the file: the line
  // goes on. Its rest is skipped so that the next read starts with the next
  // line.
  const size_t length = std::strlen(line);
  bool over_long = false;
  if (length == WORK_LINE_READ && line[WORK_LINE_READ - 1] != '\n' && (file == nullptr || !std::feof(file))) {
    over_long = true;
    if (file != nullptr) skip_rest_of_line(file);
  }
  return parse_work_text(line, over_long, out, line_copy, tail);
}

int parse_work_text(const char* line, bool over_long, assignment_line* out, char* line_copy, char** tail,
                    char** upper) {
  if (line_copy != nullptr) {
    const size_t length = std::strlen(line);
    const size_t n = length < WORK_LINE_READ ? length : WORK_LINE_READ;
    std::memcpy(line_copy, line, n);
    line_copy[n] = '\0';
  }

  const char* p = skip_blanks(line);
  if (*p == '\0') return WORK_LINE_BLANK;
  if (comment_starts(p)) return WORK_LINE_COMMENT;

  if (has_prefix_any_case(p, "Factor=")) {
    out->kind = 0;
    return WORK_LINE_FACTOR;
  }
  if (has_prefix_any_case(p, "MMFactor="))
    out->kind = 1;
  else if (has_prefix_any_case(p, "FermatFactor="))
    out->kind = 2;
  else
    return WORK_LINE_NO_PREFIX;

  const char* rest = skip_blanks(std::strchr(p, '=') + 1);
  if (*rest == '\0') return WORK_LINE_BAD_FORMAT;

  // Only the commas before a trailing comment count.
  int commas = 0;
  const char* first_comma = nullptr;
  for (const char* c = rest; *c != '\0' && !comment_starts(c); ++c) {
    if (*c != ',') continue;
    if (commas++ == 0) first_comma = c;
  }
  const char* fields;
  if (commas == 2) {
    out->assignment_id[0] = '\0';
    fields = rest;
  } else if (commas == 3) {
    const size_t n = static_cast<size_t>(first_comma - rest);
    std::memcpy(out->assignment_id, rest, n);
    out->assignment_id[n] = '\0';
    fields = first_comma + 1;
  } else {
    return WORK_LINE_BAD_FORMAT;
  }

  uint32_t exponent;
  const char* end;
  int code = read_exponent(fields, &end, &exponent);
  if (code != WORK_LINE_OK) return code;

  const char* comma = std::strchr(end, ',');
  if (comma == nullptr) return WORK_LINE_BAD_FORMAT;
  int bit_min;
  uint64_t k_min;
  code = read_bound(comma + 1, &end, out->kind, exponent, false, &bit_min, &k_min);
  if (code != WORK_LINE_OK) return code;

  comma = std::strchr(end, ',');
  if (comma == nullptr) return WORK_LINE_BAD_FORMAT;
  int bit_max;
  uint64_t k_max;
  code = read_bound(comma + 1, &end, out->kind, exponent, true, &bit_max, &k_max);
  if (code != WORK_LINE_OK) return code;
  if (bit_max <= bit_min) return WORK_LINE_BAD_DATA;

  if (line_copy != nullptr && tail != nullptr) *tail = line_copy + (end - line);
  if (line_copy != nullptr && upper != nullptr) *upper = line_copy + (skip_blanks(comma + 1) - line);
  out->exponent = exponent;
  out->bit_min = bit_min;
  out->bit_max = bit_max;
  out->k_min = k_min;
  out->k_max = k_max;
  return over_long ? WORK_LINE_TOO_LONG : WORK_LINE_OK;
}

namespace {

struct level_range {
  uint32_t exponent_first;
  uint32_t exponent_last;
  int bit_min_least;
  int bit_max_most;
};

constexpr level_range fermat_ranges[] = {
    {23, 31, 64, 96}, {32, 63, 64, 128}, {64, 95, 96, 160}, {96, 127, 128, 183}, {128, 159, 160, 188},
};

constexpr level_range double_mersenne_ranges[] = {
    {31, 31, 51, 95}, {61, 61, 81, 125}, {89, 89, 109, 153}, {107, 107, 127, 171}, {127, 127, 147, 191},
};

const level_range* find_range(const level_range* table, size_t n, uint32_t exponent) {
  for (size_t i = 0; i < n; ++i)
    if (exponent >= table[i].exponent_first && exponent <= table[i].exponent_last) return &table[i];
  return nullptr;
}

int reject(const char* reason, uint32_t exponent, int bit_min, int bit_max, int verbosity) {
  if (verbosity >= 1) {
    std::printf("%s", reason);
    std::printf("         Ignoring TF exponent %u from 2^%d to 2^%d!\n", exponent, bit_min, bit_max);
  }
  return 0;
}

}  // namespace

int assignment_is_valid(int is_fermat, uint32_t exponent, int bit_min, int bit_max, int verbosity) {
  if (is_fermat) {
    if (exponent <= 22)
      return reject("WARNING: Exponents <= 22 are not supported in Fermat factoring!\n", exponent, bit_min,
                    bit_max, verbosity);
    if (exponent >= 160)
      return reject("WARNING: Exponents >= 160 are not supported in Fermat factoring!\n", exponent, bit_min,
                    bit_max, verbosity);
    const level_range* r = find_range(fermat_ranges, std::size(fermat_ranges), exponent);
    const bool supported = static_cast<int64_t>(bit_max) - static_cast<int64_t>(exponent) <= 64 &&
                           bit_min >= r->bit_min_least && bit_max <= r->bit_max_most;
    if (!supported)
      return reject("WARNING: bit range isn't supported!\n", exponent, bit_min, bit_max, verbosity);
    return 1;
  }
  const level_range* r = find_range(double_mersenne_ranges, std::size(double_mersenne_ranges), exponent);
  if (r == nullptr)
    return reject("WARNING: Only double Mersennes 31, 61, 89, 107, 127 are supported!\n", exponent, bit_min,
                  bit_max, verbosity);
  if (bit_min < r->bit_min_least || bit_max > r->bit_max_most)
    return reject("WARNING: bit range doesn't make sense!\n", exponent, bit_min, bit_max, verbosity);
  return 1;
}
