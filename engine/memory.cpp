// Memory.
#include "engine/memory.h"

#include <cstdlib>

#include "engine/fault_injection.h"

namespace sorv {

void* allocate_zeroed(std::size_t bytes) {
#if SORV_FAULT_INJECTION
    // When fault injection is built in and fault::take_allocation() returns true, the call returns
    // null without allocating.
    if (fault::take_allocation()) return nullptr;
#endif
    // A zero-byte request becomes one byte, avoiding calloc's implementation-defined result for
    // zero.
    return std::calloc(bytes ? bytes : 1, 1);
}

void release(void* p) { std::free(p); }

}  // namespace sorv
