// What the engine asks of the system for memory: zero-filled blocks.
#pragma once

#include <cstddef>

namespace sorv {

// calloc of at least one byte; null when the memory is not there.
void* allocate_zeroed(std::size_t bytes);
void release(void* p);

}  // namespace sorv
