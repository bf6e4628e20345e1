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

}  // namespace

void on_stop_signal(int signal_number) {
  std::signal(signal_number, on_stop_signal);  // Windows resets the handler after each signal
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
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}
