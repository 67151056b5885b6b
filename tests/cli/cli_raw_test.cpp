// Raw mode end to end: frames through the sorv binary equal the engine's own
// output; bad arguments and short input are refused as documented.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/run_process.h"
#include "tests/support/filter_run.h"

namespace sorv_test {
namespace {

std::string bytes_of(const Frame& f) {
    return std::string(reinterpret_cast<const char*>(f.data()), f.size() * 4);
}

std::vector<std::string> setting_args(const Settings& s) {
    std::vector<std::string> a = {"--f1", std::to_string(s.level_f1), "--f2", std::to_string(s.level_f2),
                                  "--sharp", std::to_string(s.sharp)};
    if (s.interlace) a.push_back("--interlace");
    if (s.show_noise) a.push_back("--show-noise");
    if (s.disable) a.push_back("--disable");
    return a;
}

TEST(CliRaw, FramesEqualTheEngineForSettingsAndWorkerCounts) {
    const int w = 37, h = 23;
    const Frame a = noisy_picture(w, h, 1), b = random_frame(w, h, 2);
    const Settings cases[] = {
        {},
        {0, 0, 2, 0, 0, 0},
        {100, 3, 6, 1, 0, 0},
        {70, 70, 2, 0, 1, 0},
        {70, 70, 2, 0, 0, 1},
        {INT32_MAX, INT32_MIN, -7, 1, 1, 0},
        {-300000000, 300000000, 2147483647, 0, 0, 0},
    };
    for (const Settings& s : cases) {
        for (int threads : {1, 3, 7}) {
            std::vector<std::string> args = setting_args(s);
            args.insert(args.end(), {"--size", "37x23", "--threads", std::to_string(threads), "-", "-"});
            const ProcessResult r = run_sorv(args, bytes_of(a) + bytes_of(b));
            ASSERT_EQ(r.status, 0) << describe(s) << "\n" << r.err;
            EXPECT_EQ(r.out, bytes_of(filter(a, w, h, s)) + bytes_of(filter(b, w, h, s)))
                << describe(s) << " threads " << threads;
        }
    }
}

TEST(CliRaw, DefaultsAreTheSettingsTable) {
    const Frame a = noisy_picture(64, 16, 3);
    const ProcessResult r = run_sorv({"--size", "64x16", "-", "-"}, bytes_of(a));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytes_of(filter(a, 64, 16, Settings{})));
    EXPECT_NE(r.out, bytes_of(a));
}

TEST(CliRaw, EveryCpuLevelGivesTheSameFrames) {
    const Frame a = random_frame(80, 9, 4);
    const std::string expected = bytes_of(filter(a, 80, 9, Settings{}));
    for (const char* level : {"scalar", "sse2", "avx2", "avx512"}) {
        const ProcessResult r = run_sorv({"--cpu", level, "--size", "80x9", "-", "-"}, bytes_of(a));
        ASSERT_EQ(r.status, 0) << level << ": " << r.err;
        EXPECT_EQ(r.out, expected) << level;
    }
}

TEST(CliRaw, InputEndingInsideAFrameWritesTheCompleteFramesThenFails) {
    const Frame a = noisy_picture(10, 10, 5), b = noisy_picture(10, 10, 6);
    const std::string input = bytes_of(a) + bytes_of(b) + std::string(123, '\x40');
    const ProcessResult r = run_sorv({"--size", "10x10", "-", "-"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bytes_of(filter(a, 10, 10, Settings{})) + bytes_of(filter(b, 10, 10, Settings{})));
    EXPECT_NE(r.err.find("123 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("400 bytes"), std::string::npos) << r.err;
}

TEST(CliRaw, EmptyInputIsNoFrames) {
    const ProcessResult r = run_sorv({"--size", "10x10", "-", "-"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(CliRaw, BadArgumentsAreUsageErrors) {
    const std::string frame(400, '\x10');
    const std::vector<std::vector<std::string>> bad = {
        {"--f1", "abc"},           {"--f1", "1.5"},         {"--f2", "2147483648"}, {"--sharp", "-2147483649"},
        {"--f1", ""},              {"--f1", "0x10"},        {"--f1", "12abc"},      {"--threads", "0"},
        {"--threads", "-1"},       {"--threads", "two"},    {"--cpu", "mmx"},       {"--bogus"},
        {"--interlace=banana"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--size", "10x10", "-", "-"});
        const ProcessResult r = run_sorv(args, frame);
        EXPECT_EQ(r.status, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "") << ": " << r.err;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-", "-"}, {"--size", "10", "-", "-"}, {"--size", "0x10", "-", "-"}, {"--size", "65536x65536", "-", "-"},
             {"--size", "10x10", "-"}, {"--size", "10x10", "-", "-", "-"}}) {
        const ProcessResult r = run_sorv(args, frame);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << ": " << r.err;
    }
}

TEST(CliRaw, ExtremeValuesAreAccepted) {
    const Frame a = flat_frame(8, 8, bgr(128, 128, 128));
    const ProcessResult r = run_sorv({"--f1=-2147483648", "--f2", "+2147483647", "--sharp", "-0", "--size", "8x8", "-", "-"},
                                     bytes_of(a));
    ASSERT_EQ(r.status, 0) << r.err;
    Settings s;
    s.level_f1 = INT32_MIN;
    s.level_f2 = INT32_MAX;
    s.sharp = 0;
    EXPECT_EQ(r.out, bytes_of(filter(a, 8, 8, s)));
}

}  // namespace
}  // namespace sorv_test
