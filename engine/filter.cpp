// The filter: one frame = a luma pass, then the rows. Both passes cut the
// frame into the same bands of rows, and each thread has a share of
// neighbouring bands: it claims bands of its own share first, so that its rows
// mostly read luma it filled itself, then helps with the other shares. Rows
// read only the luma plane and their own source pixels, so the one wait is
// between the two passes, and no order of bands can change a byte.
#include "engine/filter.h"

#include <climits>
#include <cstring>
#include <new>

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "engine/memory.h"
#include "engine/threads.h"

namespace sorv {

namespace {

// Bands small enough to balance two busy cores, large enough that claiming
// one costs nothing: 9 rows at 1080p.
constexpr int32_t kBandPixels = 1 << 14;

struct FrameWork {
    KernelParams params;
    uint8_t* plane;
    uint8_t* byte3;                     // the source's byte 3 to put back, or null
    LumaFn luma;
    int32_t band_rows, bands;
    int shares;                         // one per participant
    std::atomic<int32_t>* next;         // per share: next band of the luma pass, then of the rows
    std::atomic<int32_t> luma_done{0};  // bands whose luma is filled
};

int32_t share_begin(const FrameWork& w, int share) {
    return static_cast<int32_t>(int64_t{w.bands} * share / w.shares);
}

// Claims a band of `pass` (0: luma, 1: rows), own share first; -1 when none is left.
int32_t claim(FrameWork& w, int participant, int pass) {
    for (int k = 0; k < w.shares; ++k) {
        const int share = (participant + k) % w.shares;
        const int32_t band = w.next[2 * share + pass].fetch_add(1, std::memory_order_relaxed);
        if (band < share_begin(w, share + 1)) return band;
    }
    return -1;
}

// Waits until every band's luma is filled: a short spin (the wait is usually
// one band's time), then yielding, so a thread that was preempted mid-band
// (the tool runs its reader and writer beside the workers) gets the core.
void wait_for_luma(const FrameWork& w) {
    for (int spins = 0; w.luma_done.load(std::memory_order_acquire) < w.bands; ++spins) {
        if (spins < 2000)
            cpu_relax();
        else
            thread_yield();
    }
}

// Byte 3 of n pixels into bytes, and back over pixels whose byte 3 the kernel cleared.
void save_byte3(const uint32_t* px, uint8_t* b3, size_t n) {
    for (size_t i = 0; i < n; ++i) b3[i] = static_cast<uint8_t>(px[i] >> 24);
}
void restore_byte3(const uint8_t* b3, uint32_t* px, size_t n) {
    for (size_t i = 0; i < n; ++i) px[i] |= static_cast<uint32_t>(b3[i]) << 24;
}

// A band's rows [first, end), the last band cut at the frame's end, and its pixels [at, at + n).
struct Band {
    int32_t first, end;
    size_t at, n;
};
Band band_of(const FrameWork& w, int32_t band) {
    const int32_t first = band * w.band_rows, left = w.params.height - first;
    const int32_t rows = left < w.band_rows ? left : w.band_rows;
    const size_t width = static_cast<size_t>(w.params.width);
    return {first, first + rows, static_cast<size_t>(first) * width, static_cast<size_t>(rows) * width};
}

void frame_body(void* ctx, int participant) {
    FrameWork& w = *static_cast<FrameWork*>(ctx);
    for (int32_t band; (band = claim(w, participant, 0)) >= 0;) {
        const Band b = band_of(w, band);
        w.luma(w.params.src + b.at, w.plane + b.at, static_cast<int32_t>(b.n));
        // Before any row is written: in place, the rows overwrite these pixels.
        if (w.byte3) save_byte3(w.params.src + b.at, w.byte3 + b.at, b.n);
        w.luma_done.fetch_add(1, std::memory_order_release);
    }
    // Every claimed band is being finished by a running thread, so this ends.
    wait_for_luma(w);
    for (int32_t band; (band = claim(w, participant, 1)) >= 0;) {
        const Band b = band_of(w, band);
        suppress_row_range(w.params, b.first, b.end, 1);
        if (w.byte3) restore_byte3(w.byte3 + b.at, w.params.dst + b.at, b.n);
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

Status Filter::open(int32_t width, int32_t height, int workers, Byte3 byte3) {
    close();
    if (width < 1 || height < 1 || width > INT32_MAX / height) return Status::bad_size;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    plane_ = static_cast<uint8_t*>(allocate_zeroed(pixels));
    if (plane_ && byte3 == Byte3::from_source) {
        byte3_ = static_cast<uint8_t*>(allocate_zeroed(pixels));
        if (!byte3_) {
            release(plane_);
            plane_ = nullptr;
        }
    }
    if (!plane_) return Status::out_of_memory;
    width_ = width;
    height_ = height;
    const int wanted = workers > 1 ? workers - 1 : 0;
    const int started = pool_.start(wanted);
    next_ = new (std::nothrow) std::atomic<int32_t>[2 * static_cast<size_t>(started + 1)];
    if (!next_) {
        close();
        return Status::out_of_memory;
    }
    return started == wanted ? Status::ok : Status::threads_unavailable;
}

void Filter::close() {
    pool_.stop();
    release(plane_);
    release(byte3_);
    byte3_ = nullptr;
    delete[] next_;
    next_ = nullptr;
    plane_ = nullptr;
    width_ = height_ = 0;
}

void Filter::run(const Settings& s, const uint32_t* src, uint32_t* dst) {
    if (!plane_) return;
    const int32_t pixels = width_ * height_;
    if (s.bypass) {  // every byte, byte 3 included
        if (src != dst) std::memmove(dst, src, static_cast<size_t>(pixels) * sizeof(uint32_t));
        return;
    }
    FrameWork w;
    w.params = kernel_params(src, dst, plane_, width_, height_, s.level_f1, s.level_f2, s.sharp, s.interlace,
                             s.show_noise);
    w.plane = plane_;
    w.byte3 = byte3_;
    w.luma = active_kernels().luma;
    w.band_rows = ceil_div(kBandPixels, width_);
    w.bands = ceil_div(height_, w.band_rows);
    w.shares = workers();
    w.next = next_;
    for (int share = 0; share < w.shares; ++share) {
        next_[2 * share].store(share_begin(w, share), std::memory_order_relaxed);
        next_[2 * share + 1].store(share_begin(w, share), std::memory_order_relaxed);
    }
    pool_.run(frame_body, &w);
}

}  // namespace sorv
