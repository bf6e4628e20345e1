#include "driver/startup.h"

#include <cstdio>

void print_usage(const char* program_name) {
  std::printf("zorv-tiq%d v%s - trial factoring of generalized Fermat and double Mersenne numbers\n", BASE,
              "0.26");
  std::printf("This program is free software: you may copy, change and share it under the terms of\n");
  std::printf("its licence. It comes with no warranty of any kind; see the licence that comes\n");
  std::printf("with it for the details.\n\n\n");
  std::printf("Usage: %s [options]\n", program_name);
  std::printf("  -h                     display this help and exit\n");
  std::printf("  -d <device number>     specify the device number used by this program\n");
  std::printf("  -v <number>            set verbosity (min = 0, default = 1, max = 3)\n");
  std::printf("\n");
}
