#include "driver/stop_signal.h"

#include <csignal>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#define ZORV_WRITE _write
#else
#include <unistd.h>
#define ZORV_WRITE write
#endif

namespace {

// Only what is safe in a signal handler: fixed texts written straight to the
// standard output, no buffered or formatted output.
void write_text(const char* text) {
  const size_t n = std::strlen(text);
  if (ZORV_WRITE(1, text, static_cast<unsigned>(n)) < 0) {
    // nothing sensible to do about a console that can't be written
  }
}

// Installs on_stop_signal for one signal. On POSIX systems both stop signals
// are blocked while the handler runs, so that two signals close together
// don't interleave their lines: the second one waits for the first handler.
void install_handler(int signal_number) {
#if defined(_WIN32)
  std::signal(signal_number, on_stop_signal);
#else
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
#endif
}

}  // namespace

void on_stop_signal(int signal_number) {
  install_handler(signal_number);  // Windows resets the handler after each signal
  run_state* rs = current_run_state;
  if (rs->print_mode == 1) write_text("\n");  // end the compact status line first
  const int count = rs->signal_count.fetch_add(1) + 1;
  if (count == 1) {
    write_text(signal_number == SIGINT ? "received signal \"SIGINT\"\n" : "received signal \"SIGTERM\"\n");
    write_text("zorv will exit once the current class is finished.\n");
    write_text("press ^C again to exit immediately\n");
  }
  if (rs->signal_count.load() > 1) {
    write_text("zorv will exit NOW!\n");
    _exit(1);
  }
}

void install_signal_handlers(run_state* rs) {
  current_run_state = rs;
  install_handler(SIGINT);
  install_handler(SIGTERM);
}
