// Start-up of the program: options, build lines, settings, device checks and
// the result buffers.
#pragma once

// The help text; the banner names the build's base.
void print_usage(const char* program_name);
