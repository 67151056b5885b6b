// Instance defaults and the luma plane's lifecycle.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/fault_injection.h"
#include "host/frame_driver.h"
#include "host/instance_record.h"
#include "tests/support/filter_run.h"

using sorv::FilterInstanceData;

TEST(Instance, DefaultsFollowTheProcessorCount) {
    const int processors[] = {1, 2, 3, 4, 8, 64};
    const int threads[] = {1, 2, 3, 4, 4, 4};
    for (int n = 0; n < 6; ++n) {
        FilterInstanceData fi;
        std::memset(&fi, 0xA5, sizeof fi);  // hosts zero-fill, but nothing may rely on it
        EXPECT_EQ(sorv::init_instance_for(&fi, processors[n]), 0);
        EXPECT_EQ(fi.level_f1, 70);
        EXPECT_EQ(fi.level_f2, 70);
        EXPECT_EQ(fi.sharp, 2);
        EXPECT_EQ(fi.disable, 0);
        EXPECT_EQ(fi.show_noise, 0);
        EXPECT_EQ(fi.interlace, 0);
        EXPECT_EQ(fi.thread_count, threads[n]);
        EXPECT_EQ(fi.multithreading, threads[n] > 1 ? 1 : 0);
        EXPECT_EQ(fi.luma_plane, nullptr);
        EXPECT_EQ(fi.luma_plane_size, 0);
    }
    FilterInstanceData fi{};
    sorv::init_instance(&fi);
    EXPECT_GE(fi.thread_count, 1);
    EXPECT_LE(fi.thread_count, 4);
}

// The record's settings are the engine's, in the script's order, with the
// host's multithreading switch as the fifth of the five that persist.
TEST(Instance, RecordSettingsFollowTheEngineTable) {
    const char* order[] = {"f1", "f2", "sharp", "interlace", nullptr, "disable", "show-noise"};
    for (int k = 0; k < sorv::kRecordSettingCount; ++k) {
        const sorv::RecordSetting& r = sorv::kRecordSettings[k];
        EXPECT_STREQ(r.engine ? r.engine->name : nullptr, order[k]) << k;
        EXPECT_EQ(r.saved != nullptr, k < sorv::kPersistentSettingCount) << k;
    }
    FilterInstanceData fi{};
    sorv::init_instance_for(&fi, 2);
    fi.level_f1 = -5;
    fi.sharp = 99;
    fi.disable = 1;
    fi.show_noise = 7;
    fi.interlace = 3;
    const sorv::Settings s = sorv::settings_of(fi);
    EXPECT_EQ(s.level_f1, -5);
    EXPECT_EQ(s.level_f2, 70);
    EXPECT_EQ(s.sharp, 99);
    EXPECT_EQ(s.bypass, 1);
    EXPECT_EQ(s.show_noise, 7);
    EXPECT_EQ(s.interlace, 3);
}

TEST(Instance, StartAllocatesAZeroedPlaneAndEndReleasesIt) {
    FilterInstanceData fi;
    std::memset(&fi, 0xA5, sizeof fi);
    sorv::init_instance_for(&fi, 2);
    EXPECT_EQ(sorv::end_instance(&fi), 0);  // end without start: harmless after init
    ASSERT_EQ(sorv::start_instance(&fi, 16, 2, 2), 0);
    ASSERT_NE(fi.luma_plane, nullptr);
    EXPECT_EQ(fi.luma_plane_size, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(fi.luma_plane[i], 0);
    EXPECT_EQ(sorv::end_instance(&fi), 0);
    EXPECT_EQ(fi.luma_plane, nullptr);
    EXPECT_EQ(sorv::end_instance(&fi), 0);  // twice: harmless
}

TEST(Instance, StartSizesThePlaneForTheFrameWhateverTheHostReports) {
    FilterInstanceData fi{};
    sorv::init_instance_for(&fi, 1);
    // A host that reports fewer bytes than pixels still gets a plane of width x height.
    ASSERT_EQ(sorv::start_instance(&fi, 100, 40, 30), 0);
    EXPECT_EQ(fi.luma_plane_size, 1200);
    sorv::end_instance(&fi);
    // Unknown dimensions: the reported size.
    ASSERT_EQ(sorv::start_instance(&fi, 77, 0, 0), 0);
    EXPECT_EQ(fi.luma_plane_size, 77);
    sorv::end_instance(&fi);
    // A size past the 32-bit range with unknown dimensions cannot be held: start fails cleanly.
    EXPECT_EQ(sorv::start_instance(&fi, int64_t{1} << 40, 0, 0), 1);
    EXPECT_EQ(fi.luma_plane, nullptr);
    // ...but with known dimensions only width x height bytes are needed.
    ASSERT_EQ(sorv::start_instance(&fi, int64_t{1} << 40, 64, 64), 0);
    EXPECT_EQ(fi.luma_plane_size, 4096);
    sorv::end_instance(&fi);
}

TEST(Instance, FailedStartLeavesFramesPassingThrough) {
    const auto src = sorv_test::random_frame(9, 5, 3);
    for (bool injected : {false, true}) {
        FilterInstanceData fi{};
        sorv::init_instance_for(&fi, 2);
        if (injected) sorv::inject_allocation_failures(1);
        ASSERT_EQ(sorv::start_instance(&fi, injected ? 180 : int64_t{1} << 40, 0, 0), 1);
        EXPECT_EQ(fi.luma_plane, nullptr);
        std::vector<uint32_t> dst(src.size(), 0);
        EXPECT_EQ(sorv::run(&fi, src.data(), 9, 5, dst.data()), 0);
        EXPECT_EQ(dst, src);
        std::vector<uint32_t> in_place = src;
        EXPECT_EQ(sorv::run(&fi, in_place.data(), 9, 5, in_place.data()), 0);
        EXPECT_EQ(in_place, src);
        EXPECT_EQ(sorv::end_instance(&fi), 0);
        // The next start works again.
        ASSERT_EQ(sorv::start_instance(&fi, 180, 9, 5), 0);
        sorv::end_instance(&fi);
    }
}
