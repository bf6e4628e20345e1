// A run record ready for whole classes on the device: the small sieve of the
// engine tests (GPUSieveSize 4, GPUSieveProcessSize 8, GPUSievePrimes 5000)
// and both result buffers. One for the whole test program, as in the
// program, since the sieve's tables live in it once they are built.
#pragma once

#include "common/run_state.h"

namespace zorv::test {

run_state* device_run_state();

}  // namespace zorv::test
