// The two-stage stop: the first SIGINT or SIGTERM asks for an orderly stop
// after the running class, a second one ends the process at once.
#pragma once

#include "common/run_state.h"

// Stores rs in current_run_state, then installs on_stop_signal for SIGINT and SIGTERM.
void install_signal_handlers(run_state* rs);
void on_stop_signal(int signal_number);
