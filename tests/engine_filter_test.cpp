// The engine's filter: the same bytes for every worker count and frame shape,
// a filter kept across frames and settings, and every failure reported.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "engine/cpu.h"
#include "engine/fault_injection.h"
#include "engine/filter.h"
#include "engine/worker_pool.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;

namespace {

// The scalar kernel on one worker: the definition every other run must give.
Frame reference(const Frame& src, int w, int h, const Settings& s) {
    sorv::set_cpu_mask(0);
    Frame out = filter(src, w, h, s, 1);
    sorv::set_cpu_mask(~0u);
    return out;
}

}  // namespace

TEST(Filter, SameBytesForEveryWorkerCountAndShape) {
    sorv::set_pool_threads(6);  // helpers for up to 7 workers, whatever the machine
    // Shapes around the work split: both passes share the frame out in runs of whole rows of
    // about 16384 pixels (one row at least), so some shapes give one run and some several.
    const std::pair<int, int> shapes[] = {{1, 1}, {1, 40000}, {40000, 1}, {3, 20000}, {37, 29}, {181, 200}, {8, 3}};
    const Settings cases[] = {{70, 70, 2, 0, 0, 0}, {35, 90, 5, 1, 1, 0}, {-3000, 250, 9999, 1, 0, 0}};
    for (const auto& [w, h] : shapes)
        for (const Settings& s : cases) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " " + describe(s));
            const Frame src = noisy_picture(w, h, 7);
            const Frame want = reference(src, w, h, s);
            for (int workers : {1, 2, 3, 7, 65})
                for (bool in_place : {false, true})
                    ASSERT_EQ(filter(src, w, h, s, workers, in_place), want) << workers << " workers, in place " << in_place;
        }
    sorv::set_pool_threads(-1);
}

TEST(Filter, KeptAcrossFramesAndSettings) {
    const int w = 45, h = 31;
    sorv::set_pool_threads(1);
    sorv::Filter f;
    ASSERT_EQ(f.open(w, h, 2), sorv::Status::ok);
    EXPECT_EQ(f.workers(), 2);
    const Settings cases[] = {{70, 70, 2, 0, 0, 0}, {0, 100, 6, 1, 0, 0}, {70, 70, 2, 0, 1, 0}, {70, 70, 2, 0, 0, 1}};
    for (int round = 0; round < 2; ++round)
        for (int k = 0; k < 4; ++k) {
            const Frame src = random_frame(w, h, 100 + k);
            Frame dst(src.size(), 0);
            f.run(engine_settings(cases[k]), src.data(), dst.data());
            EXPECT_EQ(dst, filter(src, w, h, cases[k])) << "case " << k << " round " << round;
        }
}

TEST(Filter, BypassCopiesEveryByteAndShowNoiseComesFromTheSettings) {
    const Frame src = random_frame(33, 9, 11);
    Settings s;
    s.disable = 1;
    s.show_noise = 1;
    for (int workers : {1, 3}) {
        EXPECT_EQ(filter(src, 33, 9, s, workers), src);
        EXPECT_EQ(filter(src, 33, 9, s, workers, true), src);
    }
    // Show noise: 127 + 5 x (input - output) per channel; a flat grey loses nothing.
    Settings noise;
    noise.show_noise = 1;
    for (uint32_t p : filter(flat_frame(9, 9, bgr(90, 90, 90)), 9, 9, noise)) ASSERT_EQ(p, bgr(127, 127, 127));
}

TEST(Filter, RefusesSizesItCannotHold) {
    const int32_t sizes[][2] = {{0, 5}, {5, 0}, {-1, 4}, {4, INT32_MIN}, {65536, 65536}, {INT32_MAX, 2}};
    for (const auto& wh : sizes) {
        sorv::Filter f;
        EXPECT_EQ(f.open(wh[0], wh[1], 2), sorv::Status::bad_size) << wh[0] << "x" << wh[1];
        EXPECT_EQ(f.width(), 0) << "left closed";
        uint32_t px = 0x12345678, out = 0x9ABCDEF0;
        f.run(sorv::Settings(), &px, &out);  // closed: nothing is touched
        EXPECT_EQ(out, 0x9ABCDEF0u);
    }
    EXPECT_NE(std::string(sorv::status_text(sorv::Status::bad_size)), "ok");
}

TEST(Filter, AllocationFailureIsReportedAndLeavesItClosed) {
    sorv::Filter f;
    sorv::inject_allocation_failures(1);
    EXPECT_EQ(f.open(16, 8, 2), sorv::Status::out_of_memory);
    EXPECT_EQ(f.width(), 0) << "left closed";
    const Frame src = random_frame(16, 8, 2);
    Frame dst(src.size(), 0);
    f.run(sorv::Settings(), src.data(), dst.data());
    EXPECT_EQ(dst, Frame(src.size(), 0));
    ASSERT_EQ(f.open(16, 8, 2), sorv::Status::ok);  // the next try works
    f.run(sorv::Settings(), src.data(), dst.data());
    EXPECT_EQ(dst, filter(src, 16, 8, Settings{}));
}

// The pool's threads that fail to start are tried again when the next filter opens.
TEST(Filter, ThreadsThatCannotStartLeaveTheirShareToTheOthers) {
    const Frame src = noisy_picture(300, 90, 9);
    const Frame want = filter(src, 300, 90, Settings{});
    for (int failures : {1, 3}) {
        sorv::set_pool_threads(3);
        sorv::stop_pool();  // the next open starts the three threads
        sorv::Filter f;
        sorv::inject_thread_start_failures(failures);
        EXPECT_EQ(f.open(300, 90, 4), sorv::Status::threads_unavailable);
        sorv::inject_thread_start_failures(0);
        EXPECT_GT(f.width(), 0) << "open";
        EXPECT_EQ(f.workers(), 4 - failures);
        Frame dst(src.size(), 0);
        f.run(sorv::Settings(), src.data(), dst.data());
        EXPECT_EQ(dst, want) << failures << " failed starts";
        sorv::Filter g;
        EXPECT_EQ(g.open(300, 90, 4), sorv::Status::ok);
        EXPECT_EQ(f.workers(), 4);
    }
    sorv::set_pool_threads(-1);
}

// Hosts run many filters from many threads at once: each stays its own.
TEST(Filter, ManyFiltersOnManyThreadsAtOnce) {
    const int w = 120, h = 70;
    const Frame src = noisy_picture(w, h, 5);
    const Frame want = filter(src, w, h, Settings{});
    Frame got[6];
    std::vector<std::thread> threads;
    for (auto& out : got)
        threads.emplace_back([&src, &out] {
            sorv::Filter f;
            if (f.open(w, h, 2) != sorv::Status::ok) return;
            out = src;
            for (int k = 0; k < 20; ++k) {
                Frame frame = src;
                f.run(sorv::Settings(), frame.data(), frame.data());
                out = frame;
            }
        });
    for (auto& t : threads) t.join();
    for (const Frame& out : got) EXPECT_EQ(out, want);
}

// Front-ends index the table and walk it in order: rows must sit at their
// indices, and the defaults are the rows' own.
TEST(Settings, TableRowsSitAtTheirIndices) {
    int32_t sorv::Settings::*const fields[] = {&sorv::Settings::level_f1,   &sorv::Settings::level_f2,
                                               &sorv::Settings::sharp,      &sorv::Settings::interlace,
                                               &sorv::Settings::show_noise, &sorv::Settings::bypass};
    const sorv::Settings defaults;
    for (int k = 0; k < sorv::kSettingCount; ++k) {
        EXPECT_EQ(sorv::kSettings[k].field, fields[k]) << k;
        EXPECT_EQ(defaults.*fields[k], sorv::kSettings[k].default_value) << k;
    }
}

// Carried over, byte 3 is the source's and the other bytes are the filter's own.
TEST(Filter, Byte3FromTheSourceLeavesTheColoursAlone) {
    const int w = 77, h = 40;
    const Frame src = random_frame(w, h, 21);  // byte 3 random
    Settings noise;
    noise.show_noise = 1;
    for (const Settings& s : {Settings{}, noise})
        for (int workers : {1, 3})
            for (bool in_place : {false, true}) {
                const Frame plain = filter(src, w, h, s);
                sorv::Filter f;
                ASSERT_EQ(f.open(w, h, workers, sorv::Byte3::from_source), sorv::Status::ok);
                Frame out = in_place ? src : Frame(src.size(), 0);
                f.run(engine_settings(s), in_place ? out.data() : src.data(), out.data());
                for (size_t i = 0; i < src.size(); ++i)
                    ASSERT_EQ(out[i], (plain[i] & 0x00FFFFFFu) | (src[i] & 0xFF000000u))
                        << i << ", " << workers << " workers, in place " << in_place;
            }
}

// The luma plane allocated, the byte 3 plane not: closed, nothing kept (a leak
// shows under the sanitizers), and the next open works.
TEST(Filter, Byte3PlaneThatCannotBeAllocatedLeavesItClosed) {
    const int w = 40, h = 30;
    const Frame src = random_frame(w, h, 23);
    for (int workers : {1, 3}) {
        sorv::Filter f;
        sorv::inject_allocation_failure_after(1);
        EXPECT_EQ(f.open(w, h, workers, sorv::Byte3::from_source), sorv::Status::out_of_memory);
        EXPECT_EQ(f.width(), 0) << "left closed";
        Frame out(src.size(), 0);
        f.run(sorv::Settings(), src.data(), out.data());
        EXPECT_EQ(out, Frame(src.size(), 0));
        ASSERT_EQ(f.open(w, h, workers, sorv::Byte3::from_source), sorv::Status::ok);
        f.run(sorv::Settings(), src.data(), out.data());
        EXPECT_EQ(out[5] >> 24, src[5] >> 24);
    }
}

// Frames generated in code from fixed seeds: a change of the reference that
// every kernel would copy shows up here, at every level and worker count.
TEST(Filter, GoldenHashes) {
    struct Case {
        int w, h;
        Settings s;
        uint64_t seed;
        uint64_t hash;
    };
    const Case cases[] = {
        {64, 48, {70, 70, 2, 0, 0, 0}, 1, 0x2a71b00106cbb824},
        {61, 37, {35, 90, 5, 1, 0, 0}, 2, 0x88ed208b5c4b7dd7},
        {50, 30, {70, 70, 2, 0, 1, 0}, 3, 0xd70e0a9d50dddbb3},
        {40, 33, {-5000, 123456, -77, 1, 0, 0}, 4, 0xb731f7709d7b0c55},
    };
    for (const sorv::CpuLevel& level : sorv::kCpuLevels) {
        sorv::set_cpu_mask(level.mask);
        for (const Case& c : cases)
            for (int workers : {1, 2}) {
                const Frame out = filter(noisy_picture(c.w, c.h, c.seed), c.w, c.h, c.s, workers);
                EXPECT_EQ(frame_hash(out), c.hash) << sorv::active_kernels().name << ", " << workers << " workers, "
                                                   << describe(c.s) << std::hex << ": hash 0x" << frame_hash(out);
            }
    }
    sorv::set_cpu_mask(~0u);
}
