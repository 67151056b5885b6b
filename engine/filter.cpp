// The filter: one frame = a luma pass, then the rows, each shared out in
// chunks claimed from a counter by whichever thread is free. Rows read only
// the luma plane and their own source pixels, so the one wait is between the
// two passes, and the order rows are done in cannot change a byte.
#include "engine/filter.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "engine/memory.h"
#include "engine/threads.h"

namespace sorv {

namespace {

// Chunks small enough to balance two busy cores, large enough that claiming
// one costs nothing: about 30,000 pixels of luma, 8 rows of the kernel at 1080p.
constexpr int32_t kLumaChunkPixels = 1 << 15;
constexpr int32_t kRowChunkPixels = 1 << 14;

struct FrameWork {
    KernelParams params;
    uint8_t* plane;
    LumaFn luma;
    int32_t pixels;
    int32_t luma_chunk, luma_chunks;    // pixels per chunk, chunk count
    int32_t row_chunk, row_chunks;      // rows per chunk, chunk count
    std::atomic<int32_t> next_luma{0}, luma_done{0}, next_rows{0};
};

// Waits for a count to reach its end: a short spin (the wait is usually one
// chunk's time), then yielding, so a thread that was preempted mid-chunk
// (the tool runs its reader and writer beside the workers) gets the core.
void wait_until(const std::atomic<int32_t>& count, int32_t end) {
    for (int spins = 0; count.load(std::memory_order_acquire) < end; ++spins) {
        if (spins < 2000) {
#if defined(__i386__) || defined(__x86_64__)
            __builtin_ia32_pause();
#endif
        } else {
            thread_yield();
        }
    }
}

void frame_body(void* ctx) {
    FrameWork& w = *static_cast<FrameWork*>(ctx);
    for (int32_t c; (c = w.next_luma.fetch_add(1, std::memory_order_relaxed)) < w.luma_chunks;) {
        const int32_t first = c * w.luma_chunk;
        const int32_t n = w.pixels - first < w.luma_chunk ? w.pixels - first : w.luma_chunk;
        w.luma(w.params.src + first, w.plane + first, n);
        w.luma_done.fetch_add(1, std::memory_order_release);
    }
    // Every claimed luma chunk is being finished by a running thread, so this ends.
    wait_until(w.luma_done, w.luma_chunks);
    for (int32_t c; (c = w.next_rows.fetch_add(1, std::memory_order_relaxed)) < w.row_chunks;) {
        const int32_t first = c * w.row_chunk;
        const int32_t end = w.params.height - first < w.row_chunk ? w.params.height : first + w.row_chunk;
        suppress_row_range(w.params, first, end, 1);
    }
}

int32_t ceil_div(int32_t a, int32_t b) { return a / b + (a % b != 0); }

}  // namespace

const char* status_text(Status s) {
    switch (s) {
        case Status::ok: return "ok";
        case Status::bad_size: return "the frame size must be at least 1x1 and at most 2^31 - 1 pixels";
        case Status::out_of_memory: return "out of memory for the frame's luma plane";
        case Status::threads_unavailable: return "some worker threads could not start; filtering goes on with fewer";
    }
    return "unknown status";
}

Status Filter::open(int32_t width, int32_t height, int workers) {
    close();
    if (width < 1 || height < 1 || width > INT32_MAX / height) return Status::bad_size;
    plane_ = static_cast<uint8_t*>(allocate_zeroed(static_cast<size_t>(width) * static_cast<size_t>(height)));
    if (!plane_) return Status::out_of_memory;
    width_ = width;
    height_ = height;
    const int wanted = workers > 1 ? workers - 1 : 0;
    return pool_.start(wanted) == wanted ? Status::ok : Status::threads_unavailable;
}

void Filter::close() {
    pool_.stop();
    release(plane_);
    plane_ = nullptr;
    width_ = height_ = 0;
}

void Filter::run(const Settings& s, const uint32_t* src, uint32_t* dst) {
    if (!plane_) return;
    const int32_t pixels = width_ * height_;
    if (s.bypass) {
        if (src != dst) std::memmove(dst, src, static_cast<size_t>(pixels) * sizeof(uint32_t));
        return;
    }
    const KernelTable& kernels = active_kernels();
    FrameWork w;
    w.params = kernel_params(src, dst, plane_, width_, height_, s.level_f1, s.level_f2, s.sharp, s.interlace,
                             s.show_noise);
    w.plane = plane_;
    w.luma = kernels.luma;
    w.pixels = pixels;
    w.luma_chunk = kLumaChunkPixels;
    w.luma_chunks = ceil_div(pixels, kLumaChunkPixels);
    w.row_chunk = ceil_div(kRowChunkPixels, width_);
    w.row_chunks = ceil_div(height_, w.row_chunk);
    pool_.run(frame_body, &w);
}

}  // namespace sorv
