// The host's per-frame entry: snapshots the settings into row jobs, fills
// the luma plane on the calling thread, then copies (bypass) or runs the
// kernel on that thread or on workers created for the frame. It stays so
// because the host copies instance records byte for byte and was built
// against this driver; other callers use the engine's Filter.
#pragma once

#include <cstdint>

#include "host/instance_record.h"

namespace sorv {

// What one kernel call processes. Filled by the driver, read-only afterwards;
// the levels, sharp and interlace are the frame's snapshot of the settings.
struct RowJob {
    const uint32_t* src;    // source pixels, width x height, byte 0 blue
    uint32_t* dst;          // destination; may be src itself
    int32_t level_f1;
    int32_t level_f2;
    int32_t sharp;
    int32_t interlace;
    int32_t height;
    int32_t width;          // also the row stride of frames and luma plane
    int32_t row_step;       // worker count d
    int32_t first_row;      // job index k: rows k, k + d, k + 2d, ...
    const FilterInstanceData* instance;  // luma_plane and show_noise are read through it
};

// The host's per-frame entry. Worker count d is thread_count (kept to 1..4)
// when multithreading is on, else 1. Returns 0 on every path.
//
// Frames are width x height 32-bit pixels, rows packed with no gap. When the
// dimensions are negative or their product leaves the 32-bit range nothing is
// touched; when the luma plane is missing or smaller than width x height the
// frame is copied through unchanged.
int run(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height, uint32_t* dst);

// The same with an explicit worker count (any count of 1 or more; rows are
// interleaved over the workers whatever the count). Identical output for
// every count.
int run_with_workers(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height,
                     uint32_t* dst, int workers);

// Rows 0 .. height-1 of the job on the calling thread.
void suppress_rows(const RowJob* job);
// Rows first_row, first_row + row_step, ... below height: a worker thread's body.
void suppress_rows_worker(const RowJob* job);

}  // namespace sorv
