// What the host's frame driver adds to the engine: its own luma pass and
// bypass, rows interleaved over workers created per frame, the record's plane
// and frames it must refuse to touch. Its output must be the engine filter's
// (the filter's own bytes are held by the engine tests).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/fault_injection.h"
#include "host/frame_driver.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;
using sorv::FilterInstanceData;

namespace {

// The record's lifecycle around run_with_workers.
Frame filter_by_host(const Frame& src, int w, int h, const Settings& s, int workers = 1, bool in_place = false) {
    // The record starts zeroed so that init_instance, not leftover memory, sets every field it
    // owns.
    FilterInstanceData fi{};
    sorv::init_instance(&fi);
    const sorv::Settings e = engine_settings(s);
    // Each record setting with an engine counterpart takes its value from the engine settings
    // through member pointers; settings without one keep their init values.
    for (const sorv::RecordSetting& r : sorv::kRecordSettings)
        if (r.engine) fi.*r.field = e.*r.engine->field;
    // The plane size passed is 4 bytes per pixel, multiplied in 64 bits so large frames cannot
    // overflow int.
    EXPECT_EQ(sorv::start_instance(&fi, int64_t{4} * w * h, w, h), 0);
    // In place, out starts as a copy of src and serves as both input and output; otherwise it is
    // filled with 0xDEADBEEF so any pixel the driver skips shows up.
    Frame out = in_place ? src : Frame(src.size(), 0xDEADBEEF);
    sorv::run_with_workers(&fi, in_place ? out.data() : src.data(), w, h, out.data(), workers);
    sorv::end_instance(&fi);
    return out;
}

// A record started with the given processor count and ended when the holder goes out of scope, so
// each test iteration gets a fresh plane.
struct Started {
    FilterInstanceData fi{};
    Started(int w, int h, int processors = 4) {
        sorv::init_instance_for(&fi, processors);
        EXPECT_EQ(sorv::start_instance(&fi, int64_t{4} * w * h, w, h), 0);
    }
    ~Started() { sorv::end_instance(&fi); }
};

}  // namespace

TEST(Driver, BypassCopiesEveryByte) {
    const Frame src = random_frame(33, 9, 11);
    for (int workers : {1, 3}) {
        Settings s;
        // show_noise is set too, to check that bypass wins over it.
        s.disable = 1;
        s.show_noise = 1;
        EXPECT_EQ(filter_by_host(src, 33, 9, s, workers), src);
        EXPECT_EQ(filter_by_host(src, 33, 9, s, workers, true), src);
    }
}

TEST(Driver, SameFrameForEveryWorkerCountInPlaceOrNot) {
    const Settings cases[] = {{70, 70, 2, 0, 0, 0}, {70, 70, 2, 1, 1, 0}, {-3000, 250, 9999, 1, 0, 0}};
    for (const Settings& s : cases)
        for (auto wh : {std::pair{37, 29}, std::pair{8, 3}, std::pair{1, 13}}) {
            SCOPED_TRACE(describe(s));
            const Frame src = noisy_picture(wh.first, wh.second, 7);
            // The reference is the engine filter on one worker; the driver must match it for every
            // worker count.
            const Frame one = filter(src, wh.first, wh.second, s, 1);
            // 65 workers is more than the row count of every size here, so some workers get no
            // row.
            for (int workers : {1, 2, 3, 4, 7, 65})
                for (bool in_place : {false, true})
                    EXPECT_EQ(filter_by_host(src, wh.first, wh.second, s, workers, in_place), one)
                        << workers << " workers, in place " << in_place;
        }
}

TEST(Driver, InstancePathUsesThreadCountOnlyWithMultithreading) {
    const Frame src = noisy_picture(20, 10, 1);
    const Frame expect = filter(src, 20, 10, Settings{});
    for (int mt : {0, 1})
        for (int tc : {1, 2, 4, 0, 99}) {  // 0 and 99: a record that never saw init
            // The record is rebuilt each iteration so a thread count from one case cannot leak
            // into the next.
            Started st(20, 10);
            st.fi.multithreading = mt;
            st.fi.thread_count = tc;
            Frame dst(src.size(), 0);
            EXPECT_EQ(sorv::run(&st.fi, src.data(), 20, 10, dst.data()), 0);
            EXPECT_EQ(dst, expect) << "multithreading " << mt << " thread_count " << tc;
        }
}

TEST(Driver, WorkersTakeInterleavedRows) {
    const int w = 6, h = 10;
    const Frame src = noisy_picture(w, h, 4);
    const Frame full = filter(src, w, h, Settings{});
    Started st(w, h);
    sorv::run(&st.fi, src.data(), w, h, Frame(src.size()).data());  // fills the luma plane
    Frame dst(src.size(), 0xDEADBEEF);
    // With w = 6, h = 10, a stride of 3 and first row 1, this worker takes rows 1, 4 and 7 only;
    // every other row must keep 0xDEADBEEF.
    sorv::RowJob job{src.data(), dst.data(), 70, 70, 2, 0, h, w, 3, 1, &st.fi};
    sorv::suppress_rows_worker(&job);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            EXPECT_EQ(dst[i * w + j], (i % 3 == 1) ? full[i * w + j] : 0xDEADBEEF) << i << "," << j;
    job.first_row = h;  // no row at all
    Frame untouched(src.size(), 0xDEADBEEF);
    job.dst = untouched.data();
    sorv::suppress_rows_worker(&job);
    EXPECT_EQ(untouched, Frame(src.size(), 0xDEADBEEF));
}

TEST(Driver, ThreadThatCannotStartHasItsRowsRunHere) {
    const Frame src = noisy_picture(30, 21, 9);
    const Frame expect = filter(src, 30, 21, Settings{});
    for (int failures : {1, 2, 4}) {
        // The injected failures make some worker threads fail to start; their rows must still be
        // filtered on the calling thread, giving the same frame.
        sorv::inject_thread_start_failures(failures);
        EXPECT_EQ(filter_by_host(src, 30, 21, Settings{}, 4), expect) << failures << " failed starts";
        // Resetting the injection keeps it from affecting later starts.
        sorv::inject_thread_start_failures(0);
    }
}

TEST(Driver, MissingOrShortPlanePassesTheFrameThrough) {
    const Frame src = random_frame(16, 8, 2);
    FilterInstanceData fi{};
    sorv::init_instance_for(&fi, 2);
    Frame dst(src.size(), 0);
    // A record that was never started has no plane, so run copies the source through unchanged and
    // still returns 0.
    EXPECT_EQ(sorv::run(&fi, src.data(), 16, 8, dst.data()), 0);  // never started
    EXPECT_EQ(dst, src);

    // A frame that shrank after start fits the plane and is filtered as usual.
    ASSERT_EQ(sorv::start_instance(&fi, 16 * 8 * 4, 16, 8), 0);
    const Frame small = random_frame(9, 5, 4);
    Frame small_out(small.size(), 0);
    EXPECT_EQ(sorv::run(&fi, small.data(), 9, 5, small_out.data()), 0);
    Settings defaults;
    // The expectation relies on the record's init values matching default Settings.
    EXPECT_EQ(small_out, filter(small, 9, 5, defaults));
    sorv::end_instance(&fi);

    // A plane sized for a smaller frame (the frame grew after start): nothing is read or written past it.
    ASSERT_EQ(sorv::start_instance(&fi, 16 * 4, 0, 0), 0);
    std::fill(dst.begin(), dst.end(), 0);
    EXPECT_EQ(sorv::run(&fi, src.data(), 16, 8, dst.data()), 0);
    EXPECT_EQ(dst, src);
    sorv::end_instance(&fi);
}

TEST(Driver, ImpossibleDimensionsTouchNothing) {
    Started st(4, 4);
    std::memset(st.fi.luma_plane, 0x5A, 16);
    uint32_t src[16] = {}, dst[16];
    std::memset(dst, 0x77, sizeof dst);
    // The pairs cover negative sizes, zero sizes, and products that overflow 32 bits (65536 x
    // 65536 is 2^32).
    const int32_t dims[][2] = {{-1, 4}, {4, -1}, {INT32_MIN, 1}, {65536, 65536}, {INT32_MAX, 2}, {0, 4}, {4, 0}};
    for (const auto& d : dims)
        for (int disable : {0, 1}) {
            st.fi.disable = disable;
            EXPECT_EQ(sorv::run(&st.fi, src, d[0], d[1], dst), 0);
            // dst must stay untouched even with disable set, so bypass does not copy a frame with
            // impossible dimensions.
            for (uint32_t p : dst) ASSERT_EQ(p, 0x77777777u) << d[0] << "x" << d[1];
            for (int i = 0; i < 16; ++i) ASSERT_EQ(st.fi.luma_plane[i], 0x5A);
        }
}
