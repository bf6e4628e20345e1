// The work file: choosing the next assignment and recording progress in it.
// Both functions read the file from its start on every call, so the user may
// edit it between two bit levels.
#pragma once

#include <cstdint>

// The temporary file of the rewrite, in the working directory.
constexpr const char* WORK_FILE_TMP_NAME = "__worktodo__.tmp";

// The first line that parses and is supported; skipped lines are reported
// at verbosity 1 or more.
// 0 = found (the six outputs hold it), 1 = the file can't be opened or is a
// directory ("Can't open workfile ..." printed) or is the temporary file of
// the rewrite (a message saying so printed), 2 = no supported line. The
// outputs are untouched on 1 and 2.
int get_next_assignment(const char* work_file, int* is_fermat, uint32_t* exponent, int* bit_min, int* bit_max,
                        uint64_t* k_min, uint64_t* k_max, int verbosity);

// Rewrites the assignment's line with new_bit_min as its lower level when
// bit_min < new_bit_min < bit_max, else removes it (with the comments and
// blank lines directly above it). The arguments are the line as
// get_next_assignment returned it (k limits of 0 match any).
// 0 = done, 3 = the work file can't be read, 4 = "__worktodo__.tmp" can't be
// created or written, or is the work file itself (which stays untouched),
// 5 = no such line (work file unchanged), 6 = the new file can't take the
// work file's name (the old work file stays complete).
int modify_assignment(const char* work_file, int is_fermat, uint32_t exponent, int bit_min, int bit_max,
                      uint64_t k_min, uint64_t k_max, int new_bit_min);
