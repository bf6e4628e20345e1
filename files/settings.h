// The settings file zorv.ini: the user's run-time options as Key=value lines,
// read once at start-up into the run record. The file is only ever read, and
// it is opened anew for every key.
#pragma once

#include <cstdio>

struct run_state;

// Fills the thirteen settings fields of the record from zorv.ini in the working
// directory, with each key's range, default and warning, and lists the values
// in force at verbosity 1 or more. Always returns 0.
int read_settings(run_state* state);

// The first non-empty value of `key` in the file, at most max_len - 1
// characters (max_len counts the terminator), stored NUL-terminated in out.
// Returns 0 when a value was stored, 1 when there is none (file missing, key
// absent, or only empty values); out then holds no value.
int read_string_setting(const char* file_name, const char* key, char* out, unsigned max_len);

// Scans the already open file from its current position for the first line
// of `key` whose value converts as a decimal integer. Returns 0 with the value
// in *out, or 1 with *out untouched. Closes the file in both cases.
int read_int_setting(const char* key, int* out, FILE* file);
