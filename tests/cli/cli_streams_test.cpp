// What a file keeps on its way through sorv: grey and alpha exactly, the
// stream's chroma siting but not the input's encoder tag, sound as a real
// audio stream, and every frame when the container's frame count is off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/media_fixtures.h"
#include "tests/cli/run_process.h"

namespace sorv_test {
namespace {

// Prints only the values of the requested entries, one per line, with no keys or section wrappers
// (default=nw=1:nk=1), so callers search the raw text. Unlike probe, it selects no stream and
// counts no frames, so it sees every stream and its tags.
std::string ffprobe(const std::string& entries, const std::string& path) {
    return run_process({"ffprobe", "-v", "error", "-of", "default=nw=1:nk=1", "-show_entries", entries, path}).out;
}

TEST(CliStreams, GreyWithAlphaRoundTripsExactly) {
    TempDir dir;
    const std::string png = dir / "ya.png", tif = dir / "ya.tif";  // TIFF does not say full range
    // Grey equals X across 256 columns, so each grey level 0..255 appears once per row. Alpha is
    // 140 on row 0 and 255-X on row 1, giving both a constant alpha and a full alpha ramp.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=256x2,format=rgba,geq=r=X:g=X:b=X:a='if(Y,255-X,140)'",
                        "-frames:v", "1", "-pix_fmt", "ya8", png}));
    ASSERT_TRUE(ffmpeg({"-i", png, "-pix_fmt", "ya8", tif}));
    // This is ffmpeg's own raw decoding of the PNG. Every output must decode to these exact bytes,
    // so any conversion through RGBA or any range change on the way would fail the comparison.
    const std::string want = run_process({"ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-"}).out;
    // Tries all four pairings of PNG and TIFF in and out, with --disable, so only reading and
    // writing are under test.
    for (const std::string& in : {png, tif})
        for (const std::string& out : {dir / "out.png", dir / "out.tif"}) {
            ASSERT_EQ(run_sorv({"-q", "--disable", in, out}).status, 0) << in << " to " << out;
            EXPECT_EQ(probe(out, "pix_fmt"), "ya8") << in << " to " << out;
            EXPECT_TRUE(run_process({"ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-"}).out == want)
                << in << " to " << out;
        }
}

TEST(CliStreams, ChromaSitingIsKeptAndTheInputsEncoderTagIsNot) {
    TempDir dir;
    const std::string in = dir / "topleft.mkv";
    // FFV1 input with topleft chroma siting. The MKV muxer stores an encoder tag naming ffv1, and
    // the next assertion confirms that before the loop relies on it.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "3", "-pix_fmt", "yuv420p", "-c:v",
                        "ffv1", "-chroma_sample_location", "topleft", in}));
    ASSERT_NE(ffprobe("stream_tags=encoder", in).find("ffv1"), std::string::npos);
    for (const std::string& out : {dir / "out.mp4", dir / "out.mkv"}) {
        ASSERT_EQ(run_sorv({"-q", in, out}).status, 0) << out;
        EXPECT_EQ(probe(out, "chroma_location"), "topleft") << out;
        EXPECT_EQ(ffprobe("stream_tags=encoder", out).find("ffv1"), std::string::npos) << out;
    }
}

TEST(CliStreams, SoundIsEncodedWhereTheContainerWouldNotStoreItAsAudio) {
    TempDir dir;
    // Makes one half-second MKV per audio codec, named after the codec so each case below finds
    // its input by c[0].
    for (const char* codec : {"flac", "pcm_s16le", "libopus"})
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=24", "-f", "lavfi", "-i", "sine=d=0.5", "-t",
                            "0.5", "-c:v", "ffv1", "-c:a", codec, dir / (std::string(codec) + ".mkv")}));
    // .ts holds FLAC and PCM only as data, .mp4 FLAC only as experimental, .mov neither FLAC nor Opus.
    const std::vector<std::vector<std::string>> cases = {
        {"flac", "ts", "flac to mp2"}, {"pcm_s16le", "ts", "pcm_s16le to mp2"}, {"flac", "mp4", "flac to aac"},
        {"libopus", "mov", "opus to aac"}, {"libopus", "ts", ""}};
    // Each case is the input codec, the output extension and the note expected on stderr. An empty
    // note means the sound needs no encoding, as with Opus into .ts.
    for (const std::vector<std::string>& c : cases) {
        const std::string in = dir / (c[0] + ".mkv"), out = dir / (c[0] + "." + c[1]);
        ProcessResult r = run_sorv({in, out});
        ASSERT_EQ(r.status, 0) << out << ": " << r.err;
        const std::string types = ffprobe("stream=codec_type", out);
        // Audio must be present and no stream may be data, which is how .ts would otherwise carry
        // FLAC or PCM.
        EXPECT_TRUE(types.find("audio") != std::string::npos && types.find("data") == std::string::npos) << types;
        if (c[2].empty()) {
            EXPECT_EQ(r.err.find("sound encoded"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_NE(r.err.find("; sound encoded: " + c[2]), std::string::npos) << r.err;
        // The same pairs with --audio copy must fail with status 1 and a message naming the
        // extension. This shows the encoding was required, not chosen.
        r = run_sorv({"--audio", "copy", in, dir / ("copy." + c[1])});
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("cannot be stored in a ." + c[1] + " file"), std::string::npos) << r.err;
    }
}

TEST(CliStreams, AFrameCountThatIsOffIsAHintNotTruncation) {
    TempDir dir;
    const std::string in = dir / "in.avi";  // ffmpeg's AVI muxer declares 13 frames for these 12
    // At 24/s, 0.5 s is 12 frames. The MP3 track gives --audio auto and copy something to act on.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=24:duration=0.5", "-f", "lavfi", "-i",
                        "sine=d=0.5", "-c:v", "mpeg4", "-c:a", "libmp3lame", in}));
    // Checks the premise: the declared count must really be off, or the test would not exercise a
    // mismatch.
    ASSERT_EQ(probe(in, "nb_frames"), "13");
    for (const char* audio : {"auto", "copy", "none"}) {
        const ProcessResult r = run_sorv({"--audio", audio, in, dir / "out.mkv"});
        ASSERT_EQ(r.status, 0) << audio << ": " << r.err;
        // probe passes -count_frames, so nb_read_frames counts decoded frames. 12 means none were
        // dropped or repeated to reach the declared 13.
        EXPECT_EQ(probe(dir / "out.mkv", "nb_read_frames"), "12") << audio;
        EXPECT_NE(r.err.find("sorv: 12 frames in "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; " + in + " declares 13 frames, 12 decoded"), std::string::npos) << r.err;
    }
    const std::string bytes = read_file(in);  // cut off, it is still refused
    // Keeps half the bytes. A file that ends early must still fail with status 1, even though a
    // wrong declared count is tolerated.
    write_file(dir / "cut.avi", bytes.substr(0, bytes.size() / 2));
    EXPECT_EQ(run_sorv({dir / "cut.avi", dir / "cut.mkv"}).status, 1);
}

}  // namespace
}  // namespace sorv_test
