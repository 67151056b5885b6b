// Memory and processor count.
#include "engine/memory.h"

#include <climits>
#include <cstdlib>

#include "engine/fault_injection.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sorv {

void* allocate_zeroed(std::size_t bytes) {
#if SORV_FAULT_INJECTION
    if (fault::take_allocation()) return nullptr;
#endif
    return std::calloc(bytes ? bytes : 1, 1);
}

void release(void* p) { std::free(p); }

int processor_count() {
#ifdef _WIN32
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    long n = static_cast<long>(si.dwNumberOfProcessors);
#else
    long n = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    return n < 1 ? 1 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

}  // namespace sorv
