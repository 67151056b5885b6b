// The engine's public face: a filter made for one frame size. It owns its
// luma plane for its whole life and borrows threads from the process's pool
// (engine/worker_pool.h) for each frame; each call filters a frame with the
// settings given, and gives the bytes of the scalar reference whatever the
// worker count and kernel level.
//
// Frames are width x height pixels of 4 bytes (byte 0 blue, 1 green, 2 red,
// byte 3 ignored on input and 0 on output, unless the filter is made to carry
// it over), rows packed with no gap. With the bypass setting on, frames are
// copied through unchanged, byte 3 included.
#pragma once

#include <cstdint>

#include "engine/settings.h"

namespace sorv {

enum class Status {
    ok,
    bad_size,              // width or height below 1, or more than 2^31 - 1 pixels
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
    Status open(int32_t width, int32_t height, int workers, Byte3 byte3 = Byte3::zero);
    void close();
    bool is_open() const { return plane_ != nullptr; }

    // Filters one frame of the open size; dst may be src. Closed: nothing.
    void run(const Settings& settings, const uint32_t* src, uint32_t* dst);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Most threads working on each frame, the caller's included: `workers`,
    // or fewer when the pool has fewer threads.
    int workers() const;

private:
    uint8_t* plane_ = nullptr;
    uint8_t* byte3_ = nullptr;              // the source's byte 3, when carried over
    int32_t width_ = 0, height_ = 0;
    int max_workers_ = 1;
};

}  // namespace sorv
