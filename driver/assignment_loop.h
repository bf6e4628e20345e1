// The second half of main: assignments from the work file, one tf run per
// bit level, the work file updated after each level. Returns the exit code.
#pragma once

#include "common/run_state.h"

int run_assignment_loop(run_state* rs);
