#include "Platform/Memory.h"

#include <malloc.h>

#include <climits>

namespace platform::memory {

void mapLargeBlocks(std::size_t bytes) {
    // A fixed threshold also turns off the allocator's own raising of it.
    ::mallopt(M_MMAP_THRESHOLD, bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes));
}

void trim() { ::malloc_trim(0); }

} // namespace platform::memory
