// The frame driver: settings snapshot, luma pass, bypass copy or kernel
// work on the calling thread or on interleaved-row workers.
#include "host/frame_driver.h"

#include <climits>
#include <cstring>

#include "engine/driver_api.h"

namespace sorv {

namespace {

// The levels, sharp and interlace come from the job's snapshot; show_noise and
// the plane are read through the instance while the frame runs.
KernelParams params_of(const RowJob& job) {
    return kernel_params(job.src, job.dst, job.instance->luma_plane, job.width, job.height, job.level_f1,
                         job.level_f2, job.sharp, job.interlace, job.instance->show_noise);
}

// Workers started at once. Larger counts run in waves of this many; each job
// still takes rows k, k + d, k + 2d, ... so the split is the same.
constexpr int kMaxWave = 64;

void worker_body(void* job) { suppress_rows_worker(static_cast<const RowJob*>(job)); }

void copy_frame(const uint32_t* src, uint32_t* dst, int32_t n) {
    if (src != dst && n > 0) std::memmove(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
}

RowJob make_job(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height, uint32_t* dst,
                int workers, int k) {
    return RowJob{src, dst, fi->level_f1, fi->level_f2, fi->sharp, fi->interlace, height, width, workers, k, fi};
}

void run_workers(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height, uint32_t* dst,
                 int workers) {
    for (int base = 0; base < workers; base += kMaxWave) {
        const int count = workers - base < kMaxWave ? workers - base : kMaxWave;
        RowJob jobs[kMaxWave];
        Thread threads[kMaxWave];
        bool started[kMaxWave];
        for (int k = 0; k < count; ++k) jobs[k] = make_job(fi, src, width, height, dst, workers, base + k);
        for (int k = 0; k < count; ++k) started[k] = thread_start(&threads[k], worker_body, &jobs[k]);
        // A worker that could not be started does its rows here: every row is still written once.
        for (int k = 0; k < count; ++k)
            if (!started[k]) suppress_rows_worker(&jobs[k]);
        for (int k = 0; k < count; ++k)
            if (started[k]) thread_join(&threads[k]);
        for (int k = 0; k < count; ++k)
            if (started[k]) thread_release(&threads[k]);
    }
}

}  // namespace

void suppress_rows(const RowJob* job) { suppress_row_range(params_of(*job), 0, job->height, 1); }

void suppress_rows_worker(const RowJob* job) {
    suppress_row_range(params_of(*job), job->first_row, job->height, job->row_step);
}

int run_with_workers(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height, uint32_t* dst,
                     int workers) {
    if (workers < 1) workers = 1;
    if (width < 0 || height < 0) return 0;
    if (height != 0 && width > INT32_MAX / height) return 0;
    const int32_t n = width * height;

    const bool bypass = fi->disable != 0;
    if (!fi->luma_plane || fi->luma_plane_size < n) {
        // No plane to work in (start failed or never ran, or the host's size was short):
        // pass the frame through rather than write outside the plane.
        copy_frame(src, dst, n);
        return 0;
    }
    if (n > 0) active_kernels().luma_of(Layout::bgra)(src, fi->luma_plane, n, 0);
    if (bypass) {
        copy_frame(src, dst, n);
        return 0;
    }
    if (workers == 1) {
        const RowJob job = make_job(fi, src, width, height, dst, 1, 0);
        suppress_rows(&job);
        return 0;
    }
    run_workers(fi, src, width, height, dst, workers);
    return 0;
}

int run(const FilterInstanceData* fi, const uint32_t* src, int32_t width, int32_t height, uint32_t* dst) {
    int workers = fi->multithreading ? fi->thread_count : 1;
    // thread_count is init's 1..4; a record that never saw init must not start 0 or 2^31 threads.
    if (workers < 1) workers = 1;
    if (workers > 4) workers = 4;
    return run_with_workers(fi, src, width, height, dst, workers);
}

}  // namespace sorv
