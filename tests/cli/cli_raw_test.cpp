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

// Gives the frame's pixels as the byte stream raw mode reads and writes. Each uint32_t element
// yields four bytes in memory order, so the string is four times the element count long.
std::string bytes_of(const Frame& f) {
    return std::string(reinterpret_cast<const char*>(f.data()), f.size() * 4);
}

// What raw mode writes: the engine's colours, and the input's byte 3 (its
// alpha: ffmpeg's bgra frames are opaque, 255).
Frame raw_out(const Frame& src, int w, int h, const Settings& s) {
    // The colours come from the engine. The top byte of each pixel is then put back from the
    // source, so an engine pixel 0x00112233 over a source pixel 0x80AABBCC becomes 0x80112233.
    Frame f = filter(src, w, h, s);
    for (size_t i = 0; i < f.size(); ++i) f[i] = (f[i] & 0x00ffffffu) | (src[i] & 0xff000000u);
    return f;
}

// Builds the flags matching each Settings field. The three booleans become flags that take no
// value, so a false field adds nothing to the list.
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
    // The cases include INT32_MAX, INT32_MIN, a negative sharp and 2147483647. The values go
    // through std::to_string, so the binary must parse the whole int range.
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
        // Each settings case runs with 1, 3 and 7 workers, and every run must give identical
        // bytes.
        for (int threads : {1, 3, 7}) {
            std::vector<std::string> args = setting_args(s);
            args.insert(args.end(), {"--size", "37x23", "--threads", std::to_string(threads), "-", "-"});
            // Two frames go in one stream, so the output must be both filtered frames back to
            // back, in input order.
            const ProcessResult r = run_sorv(args, bytes_of(a) + bytes_of(b));
            ASSERT_EQ(r.status, 0) << describe(s) << "\n" << r.err;
            EXPECT_EQ(r.out, bytes_of(raw_out(a, w, h, s)) + bytes_of(raw_out(b, w, h, s)))
                << describe(s) << " threads " << threads;
        }
    }
}

TEST(CliRaw, DefaultsAreTheSettingsTable) {
    const Frame a = noisy_picture(64, 16, 3);
    // No setting flags are passed, so the output must match the engine run with a
    // default-constructed Settings.
    const ProcessResult r = run_sorv({"--size", "64x16", "-", "-"}, bytes_of(a));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytes_of(raw_out(a, 64, 16, Settings{})));
    // Checks that the defaults really change the picture, so the equality above is not an
    // unfiltered pass-through.
    EXPECT_NE(r.out, bytes_of(a));
}

TEST(CliRaw, EveryCpuLevelGivesTheSameFrames) {
    const Frame a = random_frame(80, 9, 4);
    const std::string expected = bytes_of(raw_out(a, 80, 9, Settings{}));
    // Each --cpu level must produce bytes identical to the one expected string.
    for (const char* level : {"scalar", "sse2", "avx2", "avx512"}) {
        const ProcessResult r = run_sorv({"--cpu", level, "--size", "80x9", "-", "-"}, bytes_of(a));
        ASSERT_EQ(r.status, 0) << level << ": " << r.err;
        EXPECT_EQ(r.out, expected) << level;
    }
}

TEST(CliRaw, InputEndingInsideAFrameWritesTheCompleteFramesThenFails) {
    const Frame a = noisy_picture(10, 10, 5), b = noisy_picture(10, 10, 6);
    // Two whole 10x10 frames of 400 bytes each are followed by 123 stray bytes. The run fails with
    // status 1, still writes both complete frames, and names both 123 and 400 in its error.
    const std::string input = bytes_of(a) + bytes_of(b) + std::string(123, '\x40');
    const ProcessResult r = run_sorv({"--size", "10x10", "-", "-"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bytes_of(raw_out(a, 10, 10, Settings{})) + bytes_of(raw_out(b, 10, 10, Settings{})));
    EXPECT_NE(r.err.find("123 bytes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("400 bytes"), std::string::npos) << r.err;
}

TEST(CliRaw, OutputKeepsTheInputsAlpha) {
    // Opaque frames, as ffmpeg's bgra has them, stay opaque: not a transparent picture.
    Frame opaque = noisy_picture(40, 30, 7);
    // Setting the top byte forces alpha to 255 in every pixel.
    for (uint32_t& p : opaque) p |= 0xff000000u;
    ProcessResult r = run_sorv({"--size", "40x30", "-", "-"}, bytes_of(opaque));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.size(), opaque.size() * 4);
    for (size_t i = 0; i < opaque.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(r.out[4 * i + 3]), 255) << "pixel " << i;
    EXPECT_EQ(r.out, bytes_of(raw_out(opaque, 40, 30, Settings{})));

    // Any alpha passes unchanged, in every mode and worker count; the colours are the engine's.
    const Frame a = random_frame(40, 30, 8);
    for (const Settings& s : {Settings{}, Settings{70, 70, 2, 0, 1, 0}, Settings{70, 70, 2, 1, 0, 1}}) {
        for (const char* threads : {"1", "3"}) {
            std::vector<std::string> args = setting_args(s);
            args.insert(args.end(), {"--threads", threads, "--size", "40x30", "-", "-"});
            r = run_sorv(args, bytes_of(a));
            ASSERT_EQ(r.status, 0) << r.err;
            ASSERT_EQ(r.out.size(), a.size() * 4);
            const Frame colours = filter(a, 40, 30, s);
            for (size_t i = 0; i < a.size(); ++i) {
                uint32_t p;
                // Reads the four output bytes back as one pixel, in the same layout bytes_of
                // produced.
                std::memcpy(&p, r.out.data() + 4 * i, 4);
                // The top byte (alpha) must equal the input's. The low 24 bits must equal the
                // engine's colours, whatever the engine did to alpha.
                ASSERT_EQ(p >> 24, a[i] >> 24) << describe(s) << " pixel " << i;
                ASSERT_EQ(p & 0xffffffu, colours[i] & 0xffffffu) << describe(s) << " pixel " << i;
            }
        }
    }
}

TEST(CliRaw, EmptyInputIsNoFrames) {
    // Empty standard input counts as zero frames: status 0 and an empty output, not an error.
    const ProcessResult r = run_sorv({"--size", "10x10", "-", "-"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(CliRaw, BadArgumentsAreUsageErrors) {
    // Exactly one valid 10x10 frame is given, so any failure comes from the arguments, not the
    // input.
    const std::string frame(400, '\x10');
    const std::vector<std::vector<std::string>> bad = {
        {"--f1", "abc"},           {"--f1", "1.5"},         {"--f2", "2147483648"}, {"--sharp", "-2147483649"},
        {"--f1", ""},              {"--f1", "0x10"},        {"--f1", "12abc"},      {"--threads", "0"},
        {"--threads", "-1"},       {"--threads", "two"},    {"--cpu", "mmx"},       {"--threads", "257"},
        {"--interlace=banana"},
    };
    for (const auto& extra : bad) {
        std::vector<std::string> args = extra;
        args.insert(args.end(), {"--size", "10x10", "-", "-"});
        const ProcessResult r = run_sorv(args, frame);
        // Every bad value is a usage error: status 2, "usage" in standard error, and nothing on
        // standard output.
        EXPECT_EQ(r.status, 2) << extra[0] << " " << (extra.size() > 1 ? extra[1] : "") << ": " << r.err;
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // These cases cover a missing --size, a size without "x", a zero width, 65536 on each side,
    // and one or three positional arguments.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-", "-"}, {"--size", "10", "-", "-"}, {"--size", "0x10", "-", "-"}, {"--size", "65536x65536", "-", "-"},
             {"--size", "10x10", "-"}, {"--size", "10x10", "-", "-", "-"}}) {
        const ProcessResult r = run_sorv(args, frame);
        // Every case here has at least two elements, so args[1] exists.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << ": " << r.err;
    }
    const ProcessResult r = run_sorv({"--bogus", "--size", "10x10", "-", "-"}, frame);
    EXPECT_EQ(r.status, 2);
    // An unknown option gets this exact one-line message.
    EXPECT_EQ(r.err, "sorv: unknown option --bogus (see sorv --help)\n");
    EXPECT_EQ(r.out, "");
}

TEST(CliRaw, ExtremeValuesAreAccepted) {
    const Frame a = flat_frame(8, 8, bgr(128, 128, 128));
    // Accepted spellings include the --f1=value form, an explicit plus sign and "-0", which the
    // expected Settings below reads as 0.
    const ProcessResult r = run_sorv({"--f1=-2147483648", "--f2", "+2147483647", "--sharp", "-0", "--size", "8x8", "-", "-"},
                                     bytes_of(a));
    ASSERT_EQ(r.status, 0) << r.err;
    Settings s;
    s.level_f1 = INT32_MIN;
    s.level_f2 = INT32_MAX;
    s.sharp = 0;
    EXPECT_EQ(r.out, bytes_of(raw_out(a, 8, 8, s)));
}

}  // namespace
}  // namespace sorv_test
