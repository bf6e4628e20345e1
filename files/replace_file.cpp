/*
 * Puts a finished file in place under its final name, by rename where possible and by copy
 * otherwise. replace_file tries move_over first and copies only when that reports another file
 * system; the copy ends in move_over again, from a temporary file beside the target. replace_file
 * doesn't flush `from`, so callers do that first with flush_file_to_disk.
 */
#include "files/replace_file.h"

#include <cerrno>
#include <cstdio>
#include <string>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

enum class move_result { moved, other_file_system, failed };

move_result move_over(const char* from, const char* to) {
#if defined(_WIN32)
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return move_result::moved;
  return GetLastError() == ERROR_NOT_SAME_DEVICE ? move_result::other_file_system : move_result::failed;
#else
  if (std::rename(from, to) == 0) return move_result::moved;
  return errno == EXDEV ? move_result::other_file_system : move_result::failed;
#endif
}

}  // namespace

int flush_file_to_disk(FILE* file) {
  // fflush only hands the stdio buffer to the system, so it has to come before the sync.
  if (std::fflush(file) != 0) return 1;
#if defined(_WIN32)
  if (_commit(_fileno(file)) != 0) return 1;
#else
  if (fsync(fileno(file)) != 0) return 1;
#endif
  return 0;
}

int replace_file(const char* from, const char* to) {
  switch (move_over(from, to)) {
    case move_result::moved: return 0;
    case move_result::other_file_system: return replace_file_by_copy(from, to);
    default: return 1;
  }
}

int replace_file_by_copy(const char* from, const char* to) {
  const std::string next_to = std::string(to) + ".new";
  if (next_to == from) return 1;  // already next to it: copying would truncate the source
  FILE* in = std::fopen(from, "rb");
  if (in == nullptr) return 1;
  FILE* out = std::fopen(next_to.c_str(), "wb");
  if (out == nullptr) {
    std::fclose(in);
    return 1;
  }
  bool ok = true;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (std::fwrite(buffer, 1, n, out) != n) {
      ok = false;
      break;
    }
  }
  // fread returns 0 both at the end and on a read error; without this test a cut-off copy could
  // replace the target.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (flush_file_to_disk(out) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  if (!ok || move_over(next_to.c_str(), to) != move_result::moved) {
    std::remove(next_to.c_str());
    return 1;
  }
  std::remove(from);
  return 0;
}
