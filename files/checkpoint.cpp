/*
 * Saves, loads and deletes the one-line progress record of a bit level. Saving builds the header,
 * the two progress numbers and their checksum as text and passes a finished temporary file to
 * replace_file. Loading never parses the header: it builds it again from the caller's arguments
 * and compares, so a different level, k range, NUM_CLASSES or VERSION_TEXT makes an old file
 * unusable. The file name depends only on kind and exponent, so all levels of one exponent share
 * one file.
 */
#include "files/checkpoint.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/constants.h"
#include "common/k_bounds.h"
#include "files/replace_file.h"

namespace {

// "%u %d %d %llu %llu %d %s:", the part that names the level. Returns its length.
int format_header(char* text, size_t size, int is_fermat, uint32_t exponent, int bit_min, int stage_bit_max,
                  uint32_t line_k_min_low, uint32_t line_k_max_low) {
  // The work line's limits enter the header's k range with their low 32 bits
  // only, in the writer and the reader alike.
  const k_range r = level_k_range(is_fermat, exponent, bit_min, stage_bit_max, line_k_min_low, line_k_max_low);
  return std::snprintf(text, size, "%u %d %d %llu %llu %d %s:", exponent, bit_min, stage_bit_max,
                       static_cast<unsigned long long>(r.low), static_cast<unsigned long long>(r.high), NUM_CLASSES,
                       VERSION_TEXT);
}

void warn_not_written(const char* name) { std::printf("WARNING, could not write checkpoint file \"%s\"\n", name); }

}  // namespace

void checkpoint_file_name(char* name, size_t size, int is_fermat, uint32_t exponent) {
  std::snprintf(name, size, "%s%u.ckp", is_fermat ? "F" : "M", exponent);
}

// Feeds the text in bit by bit: t is the bit leaving the top of crc xor the next message bit, and
// the polynomial is applied when t is 1. The single byte 0x01 leaves crc at 0 for seven bits and
// then gives 0x04C11DB7; length 0 gives 0.
uint32_t checkpoint_crc32(const char* text, int length) {
  uint32_t crc = 0;
  for (int i = 0; i < length; ++i) {
    const unsigned byte = static_cast<unsigned char>(text[i]);
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t t = (crc >> 31) ^ ((byte >> bit) & 1u);
      crc <<= 1;
      if (t) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

void save_checkpoint(int is_fermat, uint32_t exponent, int bit_min, int stage_bit_max, uint32_t line_k_min_low,
                     uint32_t line_k_max_low, int last_class, int factors_found) {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_file_name(name, sizeof name, is_fermat, exponent);
  char text[160];
  const int header = format_header(text, sizeof text, is_fermat, exponent, bit_min, stage_bit_max,
                                   line_k_min_low, line_k_max_low);
  const int length = header + std::snprintf(text + header, sizeof text - header, " %d %d", last_class,
                                            factors_found);

  // The old checkpoint stays in place until the new one is complete on disk,
  // so that a crash during the write never costs the level's progress.
  const std::string new_name = std::string(name) + ".new";
  FILE* f = std::fopen(new_name.c_str(), "w");
  if (f == nullptr) {
    warn_not_written(name);
    return;
  }
  std::fprintf(f, "%s %08X", text, checkpoint_crc32(text, length));
  // A failed fprintf shows up in ferror. The flush needs the open stream, so it comes before
  // fclose, which runs even after a failure to release the handle.
  bool ok = std::ferror(f) == 0 && flush_file_to_disk(f) == 0;
  if (std::fclose(f) != 0) ok = false;
  if (!ok || replace_file(new_name.c_str(), name) != 0) {
    std::remove(new_name.c_str());
    warn_not_written(name);
  }
}

int load_checkpoint(int is_fermat, uint32_t exponent, int bit_min, int stage_bit_max, uint32_t line_k_min_low,
                    uint32_t line_k_max_low, int nocheck, int* last_class, int* factors_found) {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_file_name(name, sizeof name, is_fermat, exponent);
  *last_class = -1;
  *factors_found = 0;

  FILE* f = std::fopen(name, "r");
  if (f == nullptr) return 0;
  char content[100] = {};
  const size_t content_length = std::fread(content, 1, sizeof content - 1, f);
  std::fclose(f);

  char expected[160];
  const int header = format_header(expected, sizeof expected, is_fermat, exponent, bit_min, stage_bit_max,
                                   line_k_min_low, line_k_max_low);
  // content is zero-filled and holds at most 99 characters, so a shorter file ends the comparison
  // at its terminator. The limit of 70 keeps content + header inside the buffer for the scan
  // below.
  if (header >= 70 || std::strncmp(content, expected, static_cast<size_t>(header)) != 0) return 0;

  // If nothing converts, *last_class keeps its -1 and the range check below rejects the file, even
  // with nocheck.
  std::sscanf(content + header, "%d %d", last_class, factors_found);
  int length = header + std::snprintf(expected + header, sizeof expected - header, " %d %d", *last_class,
                                      *factors_found);
  const uint32_t crc = checkpoint_crc32(expected, length);
  length += std::snprintf(expected + length, sizeof expected - length, " %08X", crc);

  if (*last_class < 0 || *last_class > NUM_CLASSES - 1 || *factors_found < 0) return 0;
  // The whole file must equal the text rebuilt from the parsed numbers, so a trailing newline or
  // an extra space is refused just like a wrong checksum. Testing the lengths first keeps memcmp
  // within the bytes read.
  if (!nocheck && (content_length != static_cast<size_t>(length) ||
                   std::memcmp(content, expected, static_cast<size_t>(length)) != 0))
    return 0;
  return 1;
}

void remove_checkpoint(int is_fermat, uint32_t exponent) {
  char name[CHECKPOINT_NAME_SIZE];
  checkpoint_file_name(name, sizeof name, is_fermat, exponent);
  if (std::remove(name) != 0 && errno != ENOENT)
    std::printf("WARNING: can't delete the checkpoint file \"%s\"\n", name);
  // a write interrupted before its rename leaves its new file behind
  std::remove((std::string(name) + ".new").c_str());
}
