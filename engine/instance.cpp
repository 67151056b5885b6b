// Instance lifecycle: defaults, the luma plane's allocation and release.
#include "engine/instance.h"

#include <climits>
#include <cstdlib>

#include "engine/fault_injection.h"
#include "engine/settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sorv {

namespace {

FaultCounter g_allocation_failures;

void* allocate_zeroed(size_t bytes) {
    if (g_allocation_failures.take()) return nullptr;
    return std::calloc(bytes ? bytes : 1, 1);
}

}  // namespace

void inject_allocation_failures(int count) { g_allocation_failures.arm(count); }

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

int init_instance_for(FilterInstanceData* fi, int processors) {
    for (const SettingInfo& s : kSettings) fi->*s.field = s.default_value;
    fi->thread_count = processors > 4 ? 4 : processors;
    fi->multithreading = fi->thread_count > 1 ? 1 : 0;
    // Not set by the host's protocol, but an end (or a run) without a start
    // must find no stale pointer.
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    return 0;
}

int init_instance(FilterInstanceData* fi) { return init_instance_for(fi, processor_count()); }

int start_instance(FilterInstanceData* fi, int64_t frame_bytes, int32_t width, int32_t height) {
    // Hosts disagree on what a frame's size means; the driver needs width x height bytes.
    int64_t pixels = (width > 0 && height > 0) ? int64_t{width} * height : 0;
    int64_t bytes = frame_bytes > pixels ? frame_bytes : pixels;
    if (bytes > INT32_MAX) bytes = pixels > 0 ? pixels : -1;  // only width x height bytes are ever used
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    if (bytes < 0 || bytes > INT32_MAX) return 1;
    void* plane = allocate_zeroed(static_cast<size_t>(bytes));
    if (!plane) return 1;
    fi->luma_plane = static_cast<uint8_t*>(plane);
    fi->luma_plane_size = static_cast<int32_t>(bytes);
    return 0;
}

int end_instance(FilterInstanceData* fi) {
    std::free(fi->luma_plane);
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    return 0;
}

}  // namespace sorv
