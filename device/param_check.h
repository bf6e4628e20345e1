// The check of a launch's arguments against the kernel's own parameters,
// shared by both device layers. The CPU device reads each parameter at its
// offset, a GPU takes the arguments as the kernel's parameter list: an
// argument at any other offset or of any other size would give one of them
// wrong values, so such a launch is refused instead.
#pragma once

#include <cstddef>

namespace zorv::device {

// Where cudaSetupArgument put one argument.
struct given_argument {
  std::size_t offset;
  std::size_t size;
};

// The most arguments a launch records.
constexpr std::size_t MAX_LAUNCH_ARGUMENTS = 32;

// Matches the arguments given for a launch (in any order) with the kernel's
// parameters: `param(i, &offset, &size)` gives parameter i, or false past the
// last one. On success order[i] is the index in `given` of parameter i's
// argument, for each of the count parameters; false when a parameter has no
// argument at exactly its offset with exactly its size, or an argument is
// left over.
template <class ParamInfo>
bool match_arguments(const given_argument* given, std::size_t count, ParamInfo&& param, std::size_t* order) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t offset = 0;
    std::size_t size = 0;
    if (!param(i, &offset, &size)) return false;  // more arguments than parameters
    std::size_t found = count;
    for (std::size_t j = 0; j < count; ++j)
      if (given[j].offset == offset && given[j].size == size) {
        found = j;
        break;
      }
    if (found == count) return false;
    for (std::size_t p = 0; p < i; ++p)
      if (order[p] == found) return false;  // two parameters at one place
    order[i] = found;
  }
  std::size_t offset = 0;
  std::size_t size = 0;
  return !param(count, &offset, &size);  // a parameter without an argument
}

}  // namespace zorv::device
