// One bit level of the current assignment, from its start line to its result
// line, with checkpoint restart and the stop rules.
#pragma once

#include "common/run_state.h"

constexpr int TF_CUDA_ERROR = 1000000001;   // a CUDA error ended the bit level
constexpr int TF_STOPPED = 1000000002;      // a stop signal ended the bit level

// The factor total of the level (including factors of a restored checkpoint),
// or TF_CUDA_ERROR or TF_STOPPED.
int tf(run_state* rs);
