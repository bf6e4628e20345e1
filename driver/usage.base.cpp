// The help text of "-h". The banner names the base this program was built for.
#include <cstdio>

#include "common/constants.h"
#include "driver/startup.h"

// Prints to standard output and returns; parse_options then gives 0, so main ends before any
// device is touched. program_name is argv[0], shown as the program was called. parse_options also
// accepts "-nocheck", "-gs" and "--timertest", which this list leaves out.
void print_usage(const char* program_name) {
  std::printf("zorv-tiq%d v%s (c) the zorv-tiq developers, a GPU trial factoring program\n", BASE, VERSION_TEXT);
  std::printf("This program is free software: you may use, copy, change and pass it on under the\n");
  std::printf("terms of the licence that comes with it. It is provided as it is, without any\n");
  std::printf("warranty of any kind; see that licence for the details.\n\n\n");
  std::printf("Usage: %s [options]\n", program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, max = 3)\n");
  std::printf("\n");
}
