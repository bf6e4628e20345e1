/*
 * Starts a program with fork and execv, its output and error streams going to two pipes, and
 * collects both until they close or time runs out. start_process returns the pid and the read ends
 * in a running_process; read_available may take early output from it, and wait_process must finish
 * it, since that is where the child is reaped and the descriptors are closed. run_process does the
 * whole sequence in one call.
 */
#include "tests/support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zorv::test {

// The programs under test are the ones of this build, unless the environment
// points elsewhere (the Windows builds, run under Wine by these same tests):
//   ZORV_TEST_PROGRAM_DIR     folder of the programs
//   ZORV_TEST_PROGRAM_SUFFIX  e.g. ".exe"
//   ZORV_TEST_PROGRAM_RUNNER  a program that runs them, e.g. "/usr/lib/wine/wine64"
std::string program_path(int base) {
  const char* dir = std::getenv("ZORV_TEST_PROGRAM_DIR");
  const char* suffix = std::getenv("ZORV_TEST_PROGRAM_SUFFIX");
  // An empty folder variable counts as unset. With the suffix ".exe", base 3 gives a path ending
  // in /zorv-tiq3.exe.
  return std::string(dir && *dir ? dir : ZORV_PROGRAM_DIR) + "/zorv-tiq" + std::to_string(base) +
         (suffix ? suffix : "");
}

running_process start_process(const std::string& program, const process_options& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    // Looked up after options.env is applied, so a test can set the runner for a single child.
    const char* runner = std::getenv("ZORV_TEST_PROGRAM_RUNNER");
    std::string exe = program;
    // Other programs start directly. With a runner, argv becomes the runner, the program, then the
    // arguments.
    if (runner && *runner && program.find("/zorv-tiq") != std::string::npos) {
      exe = runner;
      argv.push_back(const_cast<char*>(runner));
    }
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers inherited
    // from the parent, and 127 is the shell's code for a command not found.
    _exit(127);
  }
  // The child must hold the only write ends, or the parent would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Lets drain empty a pipe and return instead of blocking while the other pipe fills up.
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
  return running_process{pid, out_pipe[0], err_pipe[0]};
}

namespace {
// Appends what the pipe holds now. True means it may deliver more later, false that it is closed
// or failed.
bool drain(int fd, std::string& text) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return false;  // closed
    return errno == EAGAIN || errno == EINTR;
  }
}
}  // namespace

void read_available(running_process& p, std::string& text) {
  // Text taken here is gone from the pipe, so it won't appear in the result of wait_process.
  if (p.out_fd >= 0) drain(p.out_fd, text);
}

process_result wait_process(running_process& p, std::chrono::milliseconds timeout) {
  process_result r;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool out_open = p.out_fd >= 0, err_open = p.err_fd >= 0;
  // Reads both pipes in turn, since a child blocked on a full error pipe would never close its
  // output. The loop ends when the pipes close, not when the process exits.
  while (out_open || err_open) {
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {p.out_fd, POLLIN, 0};
    if (err_open) fds[n++] = {p.err_fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // Output collected so far is kept, and the exit code becomes 128 + 9 = 137 if the signal is
      // what ends the child.
      kill(p.pid, SIGKILL);
      break;
    }
    poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count() < 200 ? left.count() : 200));
    if (out_open) out_open = drain(p.out_fd, r.out);
    if (err_open) err_open = drain(p.err_fd, r.err);
  }
  int status = 0;
  while (waitpid(p.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (p.out_fd >= 0) close(p.out_fd);
  if (p.err_fd >= 0) close(p.err_fd);
  // Makes a later read_available on p do nothing, instead of reading a descriptor number that has
  // been reused.
  p.out_fd = p.err_fd = -1;
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.exit_code = 128 + WTERMSIG(status);
  return r;
}

process_result run_process(const std::string& program, const process_options& options) {
  running_process p = start_process(program, options);
  return wait_process(p, options.timeout);
}

}  // namespace zorv::test
