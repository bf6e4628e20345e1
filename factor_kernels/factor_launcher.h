// The type of a factor-test kernel's launcher, for tables that name kernels
// without holding device code (factor_launch.h has the launchers).
#pragma once

#include <cstddef>

namespace zorv::factor {

struct factor_launch;
// Launches one kernel with the values of `a`; the runtime's error number (0: queued).
using factor_launcher = int (*)(const factor_launch& a);
// The most dynamic shared memory the device gives one block of the kernel, in
// bytes; the runtime's error number (0: answered).
using factor_shared_limit = int (*)(std::size_t* bytes);

}  // namespace zorv::factor
