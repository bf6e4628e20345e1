// Replacing a file by a new version of it so that, at every moment, one
// complete version exists under its name: the work-file rewrite and the
// checkpoint writer both go through here.
#pragma once

#include <cstdio>

// fflush, then forces the data to the disk (fsync; _commit on Windows).
// 0 = done, 1 = failed.
int flush_file_to_disk(FILE* file);

// Moves the complete file `from` over `to` in one atomic step (rename;
// MoveFileExA with MOVEFILE_REPLACE_EXISTING on Windows). When the two lie
// on different file systems it falls back to replace_file_by_copy.
// 0 = done (`from` is gone), 1 = failed (`to` is untouched, `from` stays).
int replace_file(const char* from, const char* to);

// The fallback of replace_file for `to` on another file system: copies
// `from` into "<to>.new" next to `to`, flushes that to disk and renames it
// over `to`, then removes `from`. 0 = done, 1 = failed (`to` untouched,
// `from` stays, the partial copy is removed).
int replace_file_by_copy(const char* from, const char* to);
