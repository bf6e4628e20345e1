// Start-up of the program: options, build lines, settings, device checks and
// the result buffers. main calls, in this order: init_run_state,
// parse_options, print_build_info, read_settings (files/settings.h),
// check_device and allocate_result_buffers; then the assignment loop begins.
#pragma once

struct run_state;

// parse_options' answer when the start-up goes on; any other value is the
// exit code with which main ends at once.
constexpr int STARTUP_CONTINUE = -1;

// The help text; the banner names the build's base.
void print_usage(const char* program_name);

// The command line, from argv[1] on: sets verbosity and nocheck in the record
// and the device number. "-h" and "--timertest" do their work and give 0; a
// missing or unparsable value of "-d" or "-v" prints its error and gives 1.
// Otherwise STARTUP_CONTINUE.
int parse_options(int argc, char** argv, run_state* rs, int* device_number);

// The build line (at every verbosity) and, at verbosity 1 or more, the
// compile-time options.
void print_build_info(const run_state* rs);

// The runtime and driver versions, the selection and description of the
// device and its refusal when unsuitable; then blocking synchronisation.
// Returns 0, or 1 (the exit code) after the failure's message.
int check_device(const run_state* rs, int device_number);

// h_RES (pinned host memory) and d_RES, 100 words each. Returns 0, or 1 (the
// exit code) after the failure's message.
int allocate_result_buffers(run_state* rs);

// Takes (and so clears) the pending CUDA error and prints its line when there
// is one.
void report_cuda_error();
