// Constants that several subsystems and the device code share.
#pragma once

#include <cstdint>

// The program's version, as it stands in the build line, the checkpoint text
// and the factor and result lines.
constexpr const char* VERSION_TEXT = "0.26";

// Threads of every kernel block; the sieve's rows hold one prime a thread.
constexpr unsigned THREADS_PER_BLOCK = 256;

// Classes of a bit level (4620 = 4*3*5*7*11): class c holds k = k_min + c +
// 4620*j, so 4620 is also the k step between neighbouring candidates of a class.
constexpr int NUM_CLASSES = 4620;
// The classes whose candidates can be prime: 960 of the 4620.
constexpr int PASSING_CLASSES = 960;
