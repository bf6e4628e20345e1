// Running code under test and collecting what it prints: everything written
// to standard output (from any thread, by file descriptor), and code that may
// end the process with exit(), run in a forked child.
#pragma once

#include <functional>
#include <string>

namespace zorv::test {

// Everything fn prints on standard output.
std::string capture_stdout(const std::function<void()>& fn);

struct child_outcome {
  int exit_code = -1;  // exit status; 0 when fn returned; 128 + signal when killed
  std::string out;     // standard output
};

// Runs fn in a forked child (for code that may end the process with exit()).
child_outcome run_in_child(const std::function<void()>& fn);

}  // namespace zorv::test
