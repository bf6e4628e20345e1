// Runs a built program as a child process, the way a user would: with
// arguments, extra environment variables and a working directory, and
// captures its standard output, standard error and exit code.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zorv::test {

struct process_result {
  int exit_code = -1;     // the exit status, or 128 + signal when killed
  std::string out;        // standard output
  std::string err;        // standard error
};

struct process_options {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::string cwd;                         // empty: the current directory
  std::chrono::milliseconds timeout{600000};
};

// Path of the built program for a base, e.g. program_path(3) -> .../zorv-tiq3.
std::string program_path(int base);

process_result run_process(const std::string& program, const process_options& options);

// Starts a program and returns its pid; wait_process collects its output.
struct running_process {
  int pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};
running_process start_process(const std::string& program, const process_options& options);
process_result wait_process(running_process& p, std::chrono::milliseconds timeout);

// Reads what a running process has printed so far on its standard output
// (non-blocking) and appends it to text; used to wait for a line to appear.
void read_available(running_process& p, std::string& text);

}  // namespace zorv::test
