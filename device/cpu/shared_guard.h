// The shared-memory guard of the CPU device (ZORV_CPU_SHARED_GUARD=1).
//
// Every block on the CPU device has the full 48 KiB of the worker's shared
// memory, whatever dynamic size its launch gave, so a kernel that writes past
// its dynamic shared memory still works there while a GPU gives it another
// block's memory or a fault. With the guard on, the bytes past the launch's
// dynamic size are filled with a pattern before each block and checked after
// it; a changed byte makes the launch fail.
#pragma once

#include <cstddef>

namespace zorv::device {

constexpr unsigned char SHARED_GUARD_BYTE = 0xc5;

// Whether ZORV_CPU_SHARED_GUARD asks for the guard (read at each launch).
bool shared_guard_from_environment();

// Fills shared[from .. to) with the guard byte.
void shared_guard_fill(unsigned char* shared, std::size_t from, std::size_t to);
// The first byte of shared[from .. to) that is no longer the guard byte, or
// `to` when none is.
std::size_t shared_guard_first_change(const unsigned char* shared, std::size_t from, std::size_t to);

}  // namespace zorv::device
