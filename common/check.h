// A check of a function's own precondition that holds in every build: an
// assert would vanish from the Release builds that users run. A failed check
// names itself on standard error and ends the process with abort().
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void zorv_check_failed(const char* condition, const char* file, int line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s:%d: internal check failed: %s\n", file, line, condition);
  std::abort();
}

#define ZORV_CHECK(condition) ((condition) ? void(0) : zorv_check_failed(#condition, __FILE__, __LINE__))
