// The engine's public face: a filter made for one frame size. It owns its
// luma plane and its worker threads for its whole life; each call filters a
// frame with the settings given, and gives the bytes of the scalar reference
// whatever the worker count and kernel level.
//
// Frames are width x height pixels of 4 bytes (byte 0 blue, 1 green, 2 red,
// byte 3 ignored on input and 0 on output, unless the filter is made to carry
// it over), rows packed with no gap. With the bypass setting on, frames are
// copied through unchanged, byte 3 included.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/settings.h"
#include "engine/worker_pool.h"

namespace sorv {

enum class Status {
    ok,
    bad_size,              // width or height below 1, or more than 2^31 - 1 pixels
    out_of_memory,         // the luma plane could not be allocated
    threads_unavailable,   // some workers did not start: the filter works, with fewer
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

    // Prepares for width x height frames, split over `workers` (1 or more; the
    // caller's thread is one of them). On bad_size and out_of_memory the
    // filter stays closed; threads_unavailable leaves it usable.
    Status open(int32_t width, int32_t height, int workers, Byte3 byte3 = Byte3::zero);
    void close();
    bool is_open() const { return plane_ != nullptr; }

    // Filters one frame of the open size; dst may be src. Closed: nothing.
    void run(const Settings& settings, const uint32_t* src, uint32_t* dst);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Threads working on each frame, the caller's included.
    int workers() const { return pool_.threads() + 1; }

private:
    uint8_t* plane_ = nullptr;
    uint8_t* byte3_ = nullptr;              // the source's byte 3, when carried over
    std::atomic<int32_t>* next_ = nullptr;  // per participant, the next band of each pass
    int32_t width_ = 0, height_ = 0;
    WorkerPool pool_;
};

}  // namespace sorv
