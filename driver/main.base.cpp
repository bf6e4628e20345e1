// The process entry of zorv-tiq<BASE>: the start-up, then the assignment loop.
#include <cstdio>

#include "common/run_state.h"
#include "driver/assignment_loop.h"
#include "driver/startup.h"
#include "files/settings.h"

int main(int argc, char** argv) {
  // Every line reaches the console, a file or a pipe as it ends, so that the
  // stop handler's lines, written directly, come after the lines before them,
  // and a second signal's immediate exit loses no finished line. The Windows
  // runtime has no line buffering (it takes _IOLBF as full buffering): there
  // each print goes out as it is made.
#if defined(_WIN32)
  std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#endif
  run_state rs;
  init_run_state(&rs);
  int device_number = 0;

  const int options = parse_options(argc, argv, &rs, &device_number);
  if (options != STARTUP_CONTINUE) return options;
  print_build_info(&rs);
  read_settings(&rs);
  if (check_device(&rs, device_number) != 0) return 1;
  if (allocate_result_buffers(&rs) != 0) return 1;

  return run_assignment_loop(&rs);
}
