// YUV and grey video on the Y-plane path (--space): the chroma reaches the
// output byte for byte, Y is the engine's plane path, the colour tags are
// copied; --space rgb keeps the old path, --space yuv refuses RGB input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/filter.h"
#include "tests/cli/media_fixtures.h"
#include "tests/cli/run_process.h"

namespace sorv_test {
namespace {

struct Clip {
    const char* pix_fmt;
    int width, height, bits;
};

// Every frame of a file as raw samples of `pix_fmt` (ffmpeg's decoding).
std::string decode_as(const std::string& path, const std::string& pix_fmt) {
    return run_process({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                        "-pix_fmt", pix_fmt, "-"})
        .out;
}

std::string make_clip(const TempDir& dir, const Clip& c, const std::vector<std::string>& tags = {}) {
    const std::string path = dir / (std::string(c.pix_fmt) + ".mkv");
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     // testsrc2 makes even sizes only: cropped to odd ones.
                                     "testsrc2=s=66x50:r=24,noise=alls=30:allf=t,format=rgb24,crop=" + std::to_string(c.width) +
                                         ":" + std::to_string(c.height) + ":0:0",
                                     "-frames:v", "5", "-pix_fmt", c.pix_fmt, "-c:v", "ffv1"};
    args.insert(args.end(), tags.begin(), tags.end());
    args.push_back(path);
    EXPECT_TRUE(ffmpeg(args)) << c.pix_fmt;
    return path;
}

// Frames split into their Y plane and the rest (chroma), as decode_as lays them out.
struct Planes {
    std::string luma, chroma;
};

Planes split(const std::string& raw, const Clip& c, int frames) {
    Planes p;
    const size_t frame = raw.size() / frames;
    const size_t y = size_t{1} * c.width * c.height * (c.bits > 8 ? 2 : 1);
    for (int i = 0; i < frames; ++i) {
        p.luma += raw.substr(i * frame, y);
        p.chroma += raw.substr(i * frame + y, frame - y);
    }
    return p;
}

// Each Y plane through the engine's plane path.
std::string engine_luma(const std::string& luma, const Clip& c, const sorv::Settings& s) {
    sorv::Filter f;
    const sorv::Layout layout = c.bits > 8 ? sorv::Layout::plane16 : sorv::Layout::plane8;
    EXPECT_EQ(f.open(sorv::FrameFormat{layout, c.width, c.height, c.bits}, 2), sorv::Status::ok);
    std::string out = luma;
    const std::ptrdiff_t stride = std::ptrdiff_t{c.width} * (c.bits > 8 ? 2 : 1);
    const size_t plane = static_cast<size_t>(stride) * c.height;
    for (size_t at = 0; at + plane <= out.size(); at += plane) f.run(s, &out[at], stride, &out[at], stride);
    return out;
}

constexpr Clip kClips[] = {{"yuv420p", 65, 49, 8}, {"yuv422p10le", 64, 48, 10}, {"gray", 64, 48, 8}};

TEST(CliYuv, LumaIsTheEnginePlanePathAndChromaIsUntouched) {
    TempDir dir;
    sorv::Settings s;
    s.level_f1 = 90;
    s.level_f2 = -20;
    s.sharp = 3;
    s.interlace = 1;
    for (const Clip& c : kClips) {
        SCOPED_TRACE(c.pix_fmt);
        const std::string in = make_clip(dir, c);
        const Planes source = split(decode_as(in, c.pix_fmt), c, 5);
        const std::string out = dir / (std::string("out-") + c.pix_fmt + ".mkv");
        const ProcessResult r = run_sorv(
            {"--f1", "90", "--f2", "-20", "--sharp", "3", "--interlace", "--threads", "3", "--codec", "ffv1", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(probe(out, "pix_fmt"), c.pix_fmt);
        EXPECT_EQ(r.err.find("written as"), std::string::npos) << r.err;  // no change of format to note
        const Planes filtered = split(decode_as(out, c.pix_fmt), c, 5);
        EXPECT_TRUE(filtered.chroma == source.chroma);
        EXPECT_TRUE(filtered.luma == engine_luma(source.luma, c, s));
        EXPECT_NE(filtered.luma, source.luma);

        // Bypass: every byte of the input.
        const std::string copy = dir / (std::string("copy-") + c.pix_fmt + ".mkv");
        ASSERT_EQ(run_sorv({"--disable", "--codec", "ffv1", in, copy}).status, 0);
        EXPECT_TRUE(decode_as(copy, c.pix_fmt) == decode_as(in, c.pix_fmt));

        // Show-noise: the plane path's noise picture on grey chroma.
        const std::string noise = dir / (std::string("noise-") + c.pix_fmt + ".mkv");
        ASSERT_EQ(run_sorv({"--show-noise", "--f1", "90", "--codec", "ffv1", in, noise}).status, 0);
        const Planes shown = split(decode_as(noise, c.pix_fmt), c, 5);
        sorv::Settings ns;
        ns.level_f1 = 90;
        ns.show_noise = 1;
        EXPECT_TRUE(shown.luma == engine_luma(source.luma, c, ns));
        std::string grey = shown.chroma;
        for (size_t i = 0; i < grey.size(); i += c.bits > 8 ? 2 : 1) {
            const uint16_t half = static_cast<uint16_t>(1u << (c.bits - 1));
            std::memcpy(&grey[i], &half, c.bits > 8 ? 2 : 1);
        }
        EXPECT_TRUE(shown.chroma == grey);
    }
}

TEST(CliYuv, FramesTheDecoderStillHoldsAreFilteredIntoAPlaneOfTheirOwn) {
    // H.264 keeps its frames for reference, so Y is written elsewhere; the
    // same frames from a .y4m are the tool's own and filtered where they lie.
    TempDir dir;
    const std::string y4m = dir / "clip.y4m";
    ASSERT_TRUE(ffmpeg({"-i", fixture("clip.mp4"), y4m}));
    for (const std::string& in : {fixture("clip.mp4"), y4m}) {
        const ProcessResult r = run_sorv({"--f1", "90", "--threads", "2", "--codec", "ffv1", in, in + ".mkv"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string ours = decode_as(fixture("clip.mp4") + ".mkv", "yuv420p");
    ASSERT_EQ(ours.size(), size_t{kWidth} * kHeight * 3 / 2 * kFrames);
    EXPECT_TRUE(ours == decode_as(y4m + ".mkv", "yuv420p"));
    // The decoder's frames are left as they were: the chroma is the input's.
    const Clip c{"yuv420p", kWidth, kHeight, 8};
    EXPECT_TRUE(split(ours, c, kFrames).chroma == split(decode_as(y4m, "yuv420p"), c, kFrames).chroma);
}

std::string tags_of(const std::string& path) {
    return probe(path, "color_space,color_range,color_primaries,color_transfer");
}

TEST(CliYuv, ColourTagsAreCopiedAndAFormatChangeIsNoted) {
    TempDir dir;
    const Clip c{"yuv422p10le", 64, 48, 10};
    const std::string in = make_clip(dir, c,
                                     {"-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc",
                                      "arib-std-b67", "-color_range", "pc"});
    ASSERT_EQ(tags_of(in), "pc\nbt2020nc\narib-std-b67\nbt2020");
    for (const char* name : {"out.mkv", "out.mp4"}) {
        ASSERT_EQ(run_sorv({in, dir / name}).status, 0) << name;
        EXPECT_EQ(tags_of(dir / name), tags_of(in)) << name;
        EXPECT_EQ(probe(dir / name, "pix_fmt"), c.pix_fmt) << name;
    }
    // An encoder without the input's format: its nearest, the range kept, and a note.
    const ProcessResult r = run_sorv({in, dir / "out.avi"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(dir / "out.avi", "pix_fmt"), "yuv420p");
    EXPECT_NE(r.err.find("video written as yuv420p, the nearest to yuv422p10le the mpeg4 encoder takes"),
              std::string::npos)
        << r.err;
    // Untagged stays untagged.
    const Clip plain{"yuv420p", 64, 48, 8};
    const std::string untagged = make_clip(dir, plain);
    ASSERT_EQ(run_sorv({"--codec", "ffv1", untagged, dir / "plain.mkv"}).status, 0);
    EXPECT_EQ(tags_of(dir / "plain.mkv"), tags_of(untagged));
}

TEST(CliYuv, SpaceRgbTakesTheOldPathAndSpaceYuvRefusesRgbInput) {
    TempDir dir;
    const Clip c{"yuv420p", 64, 48, 8};
    const std::string in = make_clip(dir, c);
    // The RGB path: the filter on the decoded BGRA frames, as raw mode filters them.
    const ProcessResult bgra = run_sorv({"--disable", in, "-"});
    ASSERT_EQ(bgra.status, 0);
    const ProcessResult raw = run_sorv({"--f1", "60", "--size", std::to_string(c.width) + "x" +
                                                          std::to_string(c.height), "-", "-"}, bgra.out);
    const ProcessResult rgb = run_sorv({"--f1", "60", "--space", "rgb", in, "-"});
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    EXPECT_TRUE(rgb.out == raw.out);
    // To a file, the colour round trip shows in the chroma; auto has none.
    ASSERT_EQ(run_sorv({"--disable", "--space", "rgb", "--codec", "ffv1", in, dir / "rgb.mkv"}).status, 0);
    ASSERT_EQ(run_sorv({"--disable", "--codec", "ffv1", in, dir / "auto.mkv"}).status, 0);
    EXPECT_FALSE(split(decode_as(dir / "rgb.mkv", c.pix_fmt), c, 5).chroma ==
                 split(decode_as(in, c.pix_fmt), c, 5).chroma);
    EXPECT_TRUE(decode_as(dir / "auto.mkv", c.pix_fmt) == decode_as(in, c.pix_fmt));

    // A JPEG is a picture: RGB unless --space yuv, which keeps its 4:2:0.
    const std::string jpeg = dir / "in.jpg";
    ASSERT_TRUE(ffmpeg({"-i", in, "-frames:v", "1", jpeg}));
    ASSERT_EQ(run_sorv({jpeg, dir / "rgb.jpg"}).status, 0);
    EXPECT_EQ(probe(dir / "rgb.jpg", "pix_fmt"), "yuvj444p");
    ASSERT_EQ(run_sorv({"--space", "yuv", jpeg, dir / "yuv.jpg"}).status, 0);
    EXPECT_EQ(probe(dir / "yuv.jpg", "pix_fmt"), "yuvj420p");

    // No Y plane: refused before anything is written.
    const ProcessResult refused = run_sorv({"--space", "yuv", fixture("rgb.mkv"), dir / "no.mkv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("its frames are bgr0, which has no Y plane"), std::string::npos) << refused.err;
    EXPECT_FALSE(file_exists(dir / "no.mkv"));
    const ProcessResult raw_yuv = run_sorv({"--space", "yuv", "--size", "4x4", "-", dir / "no.mkv"});
    EXPECT_EQ(raw_yuv.status, 2);
    EXPECT_NE(raw_yuv.err.find("--space yuv: raw input is BGRA"), std::string::npos) << raw_yuv.err;
}

}  // namespace
}  // namespace sorv_test
