// The filter: one frame = a luma pass, then the rows. Both passes cut the
// frame into the same strips of rows, and each participant (the frame's own
// thread and each pool thread that comes to help) has a share of neighbouring
// strips: it claims strips of its own share first, so that its rows mostly
// read luma it filled itself, then helps with the other shares. Rows read only
// the luma plane and their own source pixels, so the one wait is between the
// two passes, and no order of strips can change a byte.
#include "engine/filter.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "engine/memory.h"
#include "engine/threads.h"
#include "engine/worker_pool.h"

namespace sorv {

namespace {

// Strips small enough to balance two busy cores, large enough that claiming
// one costs nothing: 9 rows at 1080p.
constexpr int32_t kStripPixels = 1 << 14;

constexpr int kMaxShares = kMaxPoolThreads + 1;

struct FrameWork {
    KernelParams params;
    uint8_t* plane;
    uint8_t* byte3;                      // the source's byte 3 to put back, or null
    LumaFn luma;
    int32_t strip_rows, strips;
    int shares;                          // one per participant that may come
    std::atomic<int32_t> luma_done{0};   // strips whose luma is filled
    std::atomic<int32_t> next[2 * kMaxShares];  // per share: next strip of the luma pass, then of the rows
};

int32_t share_begin(const FrameWork& w, int share) {
    return static_cast<int32_t>(int64_t{w.strips} * share / w.shares);
}

// Claims a strip of `pass` (0: luma, 1: rows), own share first; -1 when none is left.
int32_t claim(FrameWork& w, int participant, int pass) {
    for (int k = 0; k < w.shares; ++k) {
        const int share = (participant + k) % w.shares;
        const int32_t strip = w.next[2 * share + pass].fetch_add(1, std::memory_order_relaxed);
        if (strip < share_begin(w, share + 1)) return strip;
    }
    return -1;
}

// Waits until every strip's luma is filled: a short spin (the wait is usually
// one strip's time), then yielding, so a thread that was preempted mid-strip
// (the tool runs its reader and writer beside the workers) gets the core.
void wait_for_luma(const FrameWork& w) {
    for (int spins = 0; w.luma_done.load(std::memory_order_acquire) < w.strips; ++spins) {
        if (spins < kSpinPolls)
            cpu_relax();
        else
            thread_yield();
    }
}

// Byte 3 of n pixels into bytes, and back over pixels whose byte 3 the kernel cleared.
void save_byte3(const uint8_t* px, uint8_t* b3, size_t n) {
    for (size_t i = 0; i < n; ++i) b3[i] = px[4 * i + 3];
}
void restore_byte3(const uint8_t* b3, uint8_t* px, size_t n) {
    for (size_t i = 0; i < n; ++i) px[4 * i + 3] = b3[i];
}

const uint8_t* row_of(const void* base, std::ptrdiff_t stride, int32_t row) {
    return static_cast<const uint8_t*>(base) + row * stride;
}

// A strip's rows [first, end), the last strip cut at the frame's end.
struct Strip {
    int32_t first, end;
};
Strip strip_of(const FrameWork& w, int32_t strip) {
    const int32_t first = strip * w.strip_rows, left = w.params.height - first;
    return {first, first + (left < w.strip_rows ? left : w.strip_rows)};
}

void frame_body(void* ctx, int participant) {
    FrameWork& w = *static_cast<FrameWork*>(ctx);
    const KernelParams& p = w.params;
    const size_t width = static_cast<size_t>(p.width);
    for (int32_t strip; (strip = claim(w, participant, 0)) >= 0;) {
        const Strip s = strip_of(w, strip);
        for (int32_t row = s.first; row < s.end; ++row) {
            const uint8_t* src = row_of(p.src, p.src_stride, row);
            w.luma(src, w.plane + row * width, p.width, p.shift);
            // Before any row is written: in place, the rows overwrite these pixels.
            if (w.byte3) save_byte3(src, w.byte3 + row * width, width);
        }
        w.luma_done.fetch_add(1, std::memory_order_release);
    }
    // Every claimed strip is being finished by a running thread, so this ends.
    wait_for_luma(w);
    for (int32_t strip; (strip = claim(w, participant, 1)) >= 0;) {
        const Strip s = strip_of(w, strip);
        suppress_row_range(p, s.first, s.end, 1);
        if (w.byte3)
            for (int32_t row = s.first; row < s.end; ++row)
                restore_byte3(w.byte3 + row * width, p.dst + row * p.dst_stride, width);
    }
}

int32_t ceil_div(int32_t a, int32_t b) { return a / b + (a % b != 0); }

int shares_of(int max_workers, int pool_threads) {
    return max_workers - 1 < pool_threads ? max_workers : pool_threads + 1;
}

}  // namespace

const char* status_text(Status s) {
    switch (s) {
        case Status::ok: return "ok";
        case Status::bad_size: return "the frame size must be at least 1x1 and at most 2^31 - 1 pixels";
        case Status::bad_format: return "the frame format is not one the filter takes (BGRA, or one plane of 8 to 16 bits)";
        case Status::out_of_memory: return "out of memory for the frame's luma plane";
        case Status::threads_unavailable: return "some worker threads could not start; filtering goes on with fewer";
    }
    return "unknown status";
}

Status Filter::open(const FrameFormat& format, int workers, Byte3 byte3) {
    close();
    const int32_t width = format.width, height = format.height;
    if (width < 1 || height < 1 || width > INT32_MAX / height) return Status::bad_size;
    if (!format_supported(format)) return Status::bad_format;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    plane_ = static_cast<uint8_t*>(allocate_zeroed(pixels));
    if (plane_ && byte3 == Byte3::from_source && format.layout == Layout::bgra) {
        byte3_ = static_cast<uint8_t*>(allocate_zeroed(pixels));
        if (!byte3_) {
            release(plane_);
            plane_ = nullptr;
        }
    }
    if (!plane_) return Status::out_of_memory;
    format_ = format;
    max_workers_ = workers < 1 ? 1 : (workers > kMaxShares ? kMaxShares : workers);
    if (max_workers_ == 1) return Status::ok;
    const int running = pool_start();
    const int size = pool_size();
    const int wanted = max_workers_ - 1 < size ? max_workers_ - 1 : size;
    return running >= wanted ? Status::ok : Status::threads_unavailable;
}

void Filter::close() {
    release(plane_);
    release(byte3_);
    byte3_ = nullptr;
    plane_ = nullptr;
    format_ = FrameFormat{};
    max_workers_ = 1;
}

int Filter::workers() const { return max_workers_ == 1 ? 1 : shares_of(max_workers_, pool_threads()); }

void Filter::run(const Settings& s, const void* src, std::ptrdiff_t src_stride, void* dst,
                 std::ptrdiff_t dst_stride) {
    if (!plane_) return;
    const int32_t height = format_.height;
    if (s.bypass) {  // every byte, byte 3 included
        if (src == dst && src_stride == dst_stride) return;
        const size_t row_bytes = static_cast<size_t>(format_.width) * format_.bytes_per_sample();
        for (int32_t row = 0; row < height; ++row)
            std::memmove(static_cast<uint8_t*>(dst) + row * dst_stride, row_of(src, src_stride, row), row_bytes);
        return;
    }
    FrameWork w;
    w.params = kernel_params(format_, src, src_stride, dst, dst_stride, plane_, s.level_f1, s.level_f2, s.sharp,
                             s.interlace, s.show_noise);
    w.plane = plane_;
    w.byte3 = byte3_;
    w.luma = active_kernels().luma_of(format_.layout);
    w.strip_rows = ceil_div(kStripPixels, format_.width);
    w.strips = ceil_div(height, w.strip_rows);
    // Never more shares than strips: a helper with nothing to claim only costs its wake-up.
    const int shares = max_workers_ == 1 ? 1 : shares_of(max_workers_, pool_threads_for_frame());
    w.shares = shares < w.strips ? shares : w.strips;
    for (int share = 0; share < w.shares; ++share) {
        w.next[2 * share].store(share_begin(w, share), std::memory_order_relaxed);
        w.next[2 * share + 1].store(share_begin(w, share), std::memory_order_relaxed);
    }
    if (w.shares == 1)
        frame_body(&w, 0);
    else
        pool_run(frame_body, &w, w.shares - 1);
}

}  // namespace sorv
