// The process entry of zorv-tiq<BASE>.
#include <cstdio>

#include "device/runtime.h"
#include "driver/run_state.h"

int main(int, char**) {
  run_state rs;
  init_run_state(&rs);
  std::printf("zorv-tiq v%s (%dbit built)\n\n", "0.26", static_cast<int>(sizeof(void*) * 8));
  return 0;
}
