// The engine's public face: a filter made for one frame size. It owns its
// luma plane for its whole life and borrows threads from the process's pool
// (engine/worker_pool.h) for each frame; each call filters a frame with the
// settings given, and gives the bytes of the scalar reference whatever the
// worker count and kernel level.
//
// Frames are width x height pixels of 4 bytes (byte 0 blue, 1 green, 2 red,
// byte 3 ignored on input and 0 on output, unless the filter is made to carry
// it over), or one plane of luma samples (see engine/frame_format.h): each
// sample is lowered by the pixel's correction at its own scale and clamped to
// its bits, so that a sample whose correction is 0 is kept exactly. With the
// bypass setting on, frames are copied through unchanged, byte 3 included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame_format.h"
#include "engine/settings.h"

namespace sorv {

// How far a pixel's correction reads: the luma of pixels up to this many
// columns, and rows (field rows, two picture rows apart, when interlaced),
// on each side. A caller that cuts a frame into overlapping tiles needs this
// margin (twice it in picture rows) for the tiles to give the whole frame's bytes.
constexpr int32_t kTapReach = 6;

enum class Status {
    ok,
    bad_size,              // width or height below 1, or more than 2^31 - 1 pixels
    bad_format,            // a layout or bit depth the engine does not take
    out_of_memory,         // the luma plane could not be allocated
    threads_unavailable,   // some of the pool's threads did not start: the filter works, with fewer
};

// What went wrong, in words a user can act on.
const char* status_text(Status s);

// What the output's byte 3 holds: 0, as the filter defines it, or the
// source's (for hosts that composite by an alpha channel kept there).
enum class Byte3 { zero, from_source };

class Filter {
public:
    Filter() = default;
    ~Filter() { close(); }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // Prepares for width x height frames, each split over at most `workers`
    // threads (the caller's and the pool's; 1 or more). Above 1, the process's
    // pool is started if it is not yet. On bad_size and out_of_memory the
    // filter stays closed; threads_unavailable leaves it usable. A filter of
    // one worker never touches the pool.
    // Byte3 applies to BGRA only.
    Status open(const FrameFormat& format, int workers, Byte3 byte3 = Byte3::zero);
    // Packed BGRA frames of width x height pixels.
    Status open(int32_t width, int32_t height, int workers, Byte3 byte3 = Byte3::zero) {
        return open(FrameFormat{Layout::bgra, width, height, 8}, workers, byte3);
    }
    void close();

    // Filters one frame of the open format. Strides are in bytes from one row
    // to the next and may be negative (a bottom-up frame: pass its top row);
    // |stride| is at least width x bytes_per_sample(). dst may be src with the
    // same stride; otherwise the two do not overlap. Closed: nothing.
    void run(const Settings& settings, const void* src, std::ptrdiff_t src_stride, void* dst,
             std::ptrdiff_t dst_stride);
    // Packed BGRA rows.
    void run(const Settings& settings, const uint32_t* src, uint32_t* dst) {
        const std::ptrdiff_t stride = std::ptrdiff_t{format_.width} * 4;
        run(settings, src, stride, dst, stride);
    }

    const FrameFormat& format() const { return format_; }
    int32_t width() const { return format_.width; }
    int32_t height() const { return format_.height; }
    // Most threads working on each frame, the caller's included: `workers`,
    // or fewer when the pool has fewer threads.
    int workers() const;

private:
    uint8_t* plane_ = nullptr;
    uint8_t* byte3_ = nullptr;              // the source's byte 3, when carried over
    FrameFormat format_;
    int max_workers_ = 1;
};

}  // namespace sorv
