// How the program's heap gives memory back. Large pictures come and go in
// the viewers; left to itself the allocator raises its threshold for
// mapping blocks on their own after the first large free, and then keeps
// the room of every later picture in its heap for the rest of the run.
#pragma once

#include <cstddef>

namespace platform::memory {

// Blocks of `bytes` or more are mapped on their own and go back to the
// system when freed; call once at start, before any thread.
inline constexpr std::size_t largeBlock = std::size_t{4} << 20;
void mapLargeBlocks(std::size_t bytes = largeBlock);

// Returns the whole free pages of every heap to the system.
void trim();

} // namespace platform::memory
