// "--timertest": ten seconds of clock reads and what their steps looked like.
#pragma once

void run_timer_test();
