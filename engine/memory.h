// What the engine asks of the system: zero-filled memory and the processor count.
#pragma once

#include <cstddef>

namespace sorv {

// calloc of at least one byte; null when the memory is not there.
void* allocate_zeroed(std::size_t bytes);
void release(void* p);

// Processors the operating system reports (at least 1).
int processor_count();

}  // namespace sorv
