// Pictures and video end to end: formats, frame count, rate and audio kept,
// the same frames as raw mode, the comparison picture, --start / --frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/media_fixtures.h"
#include "tests/cli/run_process.h"

namespace sorv_test {
namespace {

const std::string kSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);

std::string raw_mode(const std::string& bgra, std::vector<std::string> settings) {
    settings.insert(settings.end(), {"--size", kSize, "-q", "-", "-"});
    const ProcessResult r = run_sorv(settings, bgra);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(CliMedia, PicturesInAndOutInTheFormatTheExtensionNames) {
    TempDir dir;
    const std::string in = fixture("picture.png");
    for (const char* ext : {"png", "jpg", "bmp", "tiff"}) {
        const std::string out = dir / (std::string("out.") + ext);
        const ProcessResult r = run_sorv({in, out});
        ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
        EXPECT_EQ(probe(out, "width,height"), "64\n48") << ext;
    }
    EXPECT_EQ(probe(dir / "out.jpg", "codec_name"), "mjpeg");
    EXPECT_EQ(probe(dir / "out.bmp", "codec_name"), "bmp");
    EXPECT_EQ(probe(dir / "out.tiff", "codec_name"), "tiff");
    // Lossless both ways: exactly the frame raw mode gives.
    const std::string settings_out = dir / "set.png";
    ASSERT_EQ(run_sorv({"--f1", "40", "--sharp", "5", in, settings_out}).status, 0);
    EXPECT_EQ(without_alpha(decode_bgra(settings_out)),
              without_alpha(raw_mode(decode_bgra(in), {"--f1", "40", "--sharp", "5"})));
    EXPECT_NE(without_alpha(decode_bgra(settings_out)), without_alpha(decode_bgra(in)));
}

// Byte 3 of each pixel.
std::string alpha_of(const std::string& bgra) {
    std::string a;
    for (size_t i = 3; i < bgra.size(); i += 4) a += bgra[i];
    return a;
}

TEST(CliMedia, PicturesWithAlphaKeepItWhereTheFormatStoresIt) {
    TempDir dir;
    // Alpha from transparent to opaque across the picture, over noisy colours.
    const std::string in = dir / "alpha.png";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48,noise=alls=30:allf=t,format=rgba,geq=r='r(X,Y)':"
                        "g='g(X,Y)':b='b(X,Y)':a='X*4'", "-frames:v", "1", in}));
    const std::string bgra = decode_bgra(in);
    ASSERT_EQ(probe(in, "pix_fmt"), "rgba");
    ASSERT_EQ(static_cast<uint8_t>(bgra[4 * 10 + 3]), 40);
    const std::string filtered = raw_mode(bgra, {});
    ASSERT_EQ(alpha_of(filtered), alpha_of(bgra));

    for (const char* ext : {"png", "tif", "bmp"}) {
        const std::string out = dir / (std::string("out.") + ext);
        const ProcessResult r = run_sorv({in, out});
        ASSERT_EQ(r.status, 0) << ext << ": " << r.err;
        EXPECT_NE(probe(out, "pix_fmt").find('a'), std::string::npos) << ext << ": " << probe(out, "pix_fmt");
        // Lossless: the colours of raw mode and the input's alpha.
        EXPECT_EQ(decode_bgra(out), filtered) << ext;
    }
    // JPEG stores no alpha: the colours only.
    ASSERT_EQ(run_sorv({in, dir / "out.jpg"}).status, 0);
    EXPECT_EQ(probe(dir / "out.jpg", "pix_fmt"), "yuvj444p");
    // A picture without alpha stays without.
    ASSERT_EQ(run_sorv({fixture("picture.png"), dir / "plain.png"}).status, 0);
    EXPECT_EQ(probe(dir / "plain.png", "pix_fmt"), "rgb24");
    // Lossless video with alpha keeps it too.
    ASSERT_EQ(run_sorv({"--codec", "ffv1", in, dir / "out.mkv"}).status, 0);
    EXPECT_EQ(decode_bgra(dir / "out.mkv"), filtered);
}

TEST(CliMedia, FilteredFramesEqualRawModeForTheSameBgraFrames) {
    TempDir dir;
    const std::string in = fixture("rgb.mkv");
    const std::vector<std::string> settings = {"--f1", "90", "--f2", "-20", "--sharp", "3", "--interlace"};
    const std::string expected = raw_mode(decode_bgra(in), settings);
    ASSERT_EQ(expected.size(), size_t{4} * kWidth * kHeight * kFrames);

    // Decoded by sorv, written raw.
    std::vector<std::string> args = settings;
    args.insert(args.end(), {"--threads", "3", in, "-"});
    const ProcessResult raw_out = run_sorv(args);
    ASSERT_EQ(raw_out.status, 0) << raw_out.err;
    EXPECT_EQ(raw_out.out, expected);

    // Decoded and encoded by sorv, losslessly.
    const std::string out = dir / "out.mkv";
    args = settings;
    args.insert(args.end(), {"--codec", "ffv1", in, out});
    const ProcessResult file_out = run_sorv(args);
    ASSERT_EQ(file_out.status, 0) << file_out.err;
    EXPECT_EQ(without_alpha(decode_bgra(out)), without_alpha(expected));
}

TEST(CliMedia, VideoKeepsFrameCountRateTimestampsAndAudio) {
    TempDir dir;
    const std::string in = fixture("clip.mp4");
    for (const char* name : {"out.mp4", "out.mkv"}) {
        const std::string out = dir / name;
        const ProcessResult r = run_sorv({in, out});
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(probe(out, "nb_read_frames"), std::to_string(kFrames)) << name;
        EXPECT_EQ(probe(out, "r_frame_rate"), "24/1") << name;
        EXPECT_EQ(probe(out, "codec_name"), "h264") << name;
        EXPECT_EQ(probe(out, "codec_name", "a:0"), "aac") << name;
        if (std::string(name) == "out.mp4") {
            EXPECT_EQ(probe(out, "nb_read_frames", "a:0"), probe(in, "nb_read_frames", "a:0"));
            EXPECT_EQ(probe(out, "start_time"), probe(in, "start_time"));
            EXPECT_EQ(probe(out, "duration"), probe(in, "duration"));
        } else {
            // Matroska shows the AAC priming packet that MP4's edit list hides,
            // and shifts every stream by its length, as any remux to it does.
            EXPECT_NEAR(std::stod(probe(out, "start_time")), std::stod(probe(in, "start_time")), 0.03);
            EXPECT_NEAR(std::stoi(probe(out, "nb_read_frames", "a:0")),
                        std::stoi(probe(in, "nb_read_frames", "a:0")), 1);
        }
        EXPECT_NE(r.err.find("12 frames"), std::string::npos) << r.err;  // the summary
    }
    // The frames are filtered: the output is not the input re-encoded.
    const std::string bypass = dir / "bypass.mkv";
    ASSERT_EQ(run_sorv({"--disable", "--codec", "ffv1", fixture("rgb.mkv"), bypass}).status, 0);
    EXPECT_EQ(without_alpha(decode_bgra(bypass)), without_alpha(decode_bgra(fixture("rgb.mkv"))));
}

// The first sound stream as 48 kHz mono 16-bit samples (ffmpeg's decoding).
std::vector<int16_t> sound_of(const std::string& path) {
    const std::string pcm = run_process({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-f",
                                         "s16le", "-ac", "1", "-ar", "48000", "-"}).out;
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

int peak(const std::vector<int16_t>& samples) {
    int p = 0;
    for (int16_t v : samples) p = std::max(p, std::abs(int{v}));
    return p;
}

TEST(CliMedia, SoundTheContainerCannotStoreIsEncoded) {
    TempDir dir;
    const std::string in = fixture("clip.mp4");  // H.264 and AAC
    const std::vector<int16_t> in_sound = sound_of(in);
    ASSERT_GT(peak(in_sound), 2000);  // ffmpeg's sine is at 1/8 of full scale

    // auto, the default: AAC cannot go into WebM, so it becomes Opus, and the summary says so.
    const std::string webm = dir / "out.webm";
    ProcessResult r = run_sorv({in, webm});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("12 frames"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; sound encoded: aac to libopus"), std::string::npos) << r.err;
    EXPECT_EQ(probe(webm, "codec_name", "a:0"), "opus");
    EXPECT_EQ(probe(webm, "nb_read_frames"), std::to_string(kFrames));
    // The same sound, as long, in step with the video as before.
    const std::vector<int16_t> out_sound = sound_of(webm);
    EXPECT_NEAR(double(out_sound.size()), double(in_sound.size()), 0.025 * 48000);
    EXPECT_GT(peak(out_sound), peak(in_sound) * 8 / 10);
    const double in_gap = std::stod(probe(in, "start_time", "a:0")) - std::stod(probe(in, "start_time"));
    const double out_gap = std::stod(probe(webm, "start_time", "a:0")) - std::stod(probe(webm, "start_time"));
    EXPECT_NEAR(out_gap, in_gap, 0.02);

    // copy fails as before, and writes nothing.
    r = run_sorv({"--audio", "copy", in, dir / "copy.webm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("its audio stream 1 (aac) cannot be stored in a .webm file"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "copy.webm"));

    // none leaves the sound out; the video is all there.
    const std::string silent = dir / "silent.webm";
    r = run_sorv({"--audio", "none", in, silent});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(silent, "codec_name", "a"), "");
    EXPECT_EQ(probe(silent, "nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(r.err.find("sound"), std::string::npos) << r.err;

    // encode encodes where a copy would do; a plain copy says nothing about sound.
    const std::string mp4 = dir / "out.mp4";
    r = run_sorv({"--audio", "encode", in, mp4});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; sound encoded: aac to aac"), std::string::npos) << r.err;
    EXPECT_NEAR(double(sound_of(mp4).size()), double(in_sound.size()), 0.025 * 48000);
    r = run_sorv({in, dir / "copied.mkv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("sound"), std::string::npos) << r.err;

    // With --start, the encoded sound starts where the video does.
    const std::string part = dir / "part.webm";
    r = run_sorv({"--start", "0.25", in, part});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(part, "nb_read_frames"), "6");
    EXPECT_NEAR(double(sound_of(part).size()), double(in_sound.size()) / 2, 0.03 * 48000);
    EXPECT_NEAR(std::stod(probe(part, "start_time", "a:0")), std::stod(probe(part, "start_time")), 0.02);
}

std::string frame_times(const std::string& path) {
    const ProcessResult r = run_process({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "frame=pts_time", "-of", "csv=p=0", path});
    // One time per frame; fields of side data, where a frame has some, are empty.
    std::string out = r.out, s, word;
    for (char& c : out)
        if (c == ',' || c == '\n') c = ' ';
    std::istringstream words(out);
    while (words >> word) s += word + " ";
    return s;
}

TEST(CliMedia, TimestampsOfVariableRateVideoAreKept) {
    TempDir dir;
    // Every fourth frame dropped: gaps in the timestamps.
    const std::string in = dir / "vfr.mkv";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25", "-vf", "select=not(eq(mod(n\\,4)\\,1))",
                        "-frames:v", "9", "-c:v", "ffv1", "-pix_fmt", "bgr0", "-fps_mode", "passthrough", in}));
    const std::string times = frame_times(in);
    ASSERT_NE(times.find("0.080000"), std::string::npos) << times;
    for (const char* name : {"out.mkv", "out.mp4"}) {
        ASSERT_EQ(run_sorv({in, dir / name}).status, 0) << name;
        EXPECT_EQ(frame_times(dir / name), times) << name;
    }
}

TEST(CliMedia, ConversionFollowsTheMatrixAndRangeOfTheInput) {
    TempDir dir;
    // One RGB colour made YUV with each matrix and range, and tagged so:
    // reading it back must give the colour again (8-bit YUV keeps it to +-2).
    const char* cases[][3] = {{"bt709", "tv", "bt709"}, {"bt601", "tv", "smpte170m"},
                              {"bt709", "pc", "bt709"}, {"bt601", "pc", "bt470bg"}};
    for (const auto& c : cases) {
        const std::string in = dir / (std::string(c[0]) + c[1] + ".mkv");
        ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "color=c=0x3080C0:s=16x16", "-frames:v", "1", "-vf",
                            std::string("format=rgb24,scale=out_color_matrix=") + c[0] + ":out_range=" + c[1] +
                                ",format=yuv444p",
                            "-colorspace", c[2], "-color_range", c[1], "-c:v", "ffv1", in}));
        const ProcessResult r = run_sorv({"--disable", in, "-"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), 16u * 16 * 4);
        const int want[3] = {0xC0, 0x80, 0x30};  // blue, green, red
        for (size_t i = 0; i < r.out.size(); i += 4)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(static_cast<uint8_t>(r.out[i + k]), want[k], 2) << c[0] << " " << c[1] << " byte " << k;
    }
}

TEST(CliMedia, RotationOfPhoneVideosIsKept) {
    TempDir dir;
    auto rotation = [](const std::string& path) {
        return run_process({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream_side_data=rotation", "-of", "csv=p=0", path})
            .out;
    };
    const std::string in = dir / "rotated.mp4", out = dir / "out.mp4";
    ASSERT_TRUE(ffmpeg({"-i", fixture("clip.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", in}));
    ASSERT_NE(rotation(in).find("90"), std::string::npos) << "the fixture has no rotation";
    ASSERT_EQ(run_sorv({in, out}).status, 0);
    EXPECT_EQ(rotation(out), rotation(in));
}

TEST(CliMedia, OtherContainersAndCodecs) {
    TempDir dir;
    const std::string in = fixture("clip.mp4");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* codec;
    } cases[] = {
        {"out.avi", {}, "mpeg4"},
        {"out.y4m", {}, "wrapped_avframe"},
        {"out.mov", {"--crf", "30"}, "h264"},
        {"out.mkv", {"--codec", "mpeg4", "--crf", "4"}, "mpeg4"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.extra;
        args.insert(args.end(), {"-q", in, dir / c.name});
        const ProcessResult r = run_sorv(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        if (std::string(c.name) == "out.y4m")
            EXPECT_NE(r.err.find("holds no audio"), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "") << "--quiet";
        EXPECT_EQ(probe(dir / c.name, "nb_read_frames"), std::to_string(kFrames)) << c.name;
        if (std::string(c.codec) != "wrapped_avframe") {
            EXPECT_EQ(probe(dir / c.name, "codec_name"), c.codec) << c.name;
        }
    }
}

TEST(CliMedia, QuantizerIsAppliedAtBothEndsOfItsRange) {
    TempDir dir;
    const std::string in = fixture("rgb.mkv");
    auto size_at = [&](const std::string& codec, const std::string& q, const std::string& ext) {
        const std::string out = dir / (codec + q + ext);
        const ProcessResult r = run_sorv({"-q", "--codec", codec, "--crf", q, in, out});
        EXPECT_EQ(r.status, 0) << codec << " " << q << ": " << r.err;
        return read_file(out).size();
    };
    // Finer quantizers give larger files: the value reaches the encoder, 1 included.
    for (const char* codec : {"mpeg4", "mjpeg"}) {
        const size_t q1 = size_at(codec, "1", ".avi"), q2 = size_at(codec, "2", ".avi");
        const size_t q31 = size_at(codec, "31", ".avi");
        EXPECT_GT(q1, q2) << codec;
        EXPECT_GT(q2, q31) << codec;
    }
    EXPECT_GT(size_at("prores_ks", "1", ".mov"), size_at("prores_ks", "64", ".mov"));
    // Without --crf, .avi gets quantizer 3: between the two.
    ASSERT_EQ(run_sorv({"-q", in, dir / "default.avi"}).status, 0);
    const size_t q3 = read_file(dir / "default.avi").size();
    EXPECT_LT(q3, size_at("mpeg4", "2", ".avi"));
    EXPECT_GT(q3, size_at("mpeg4", "4", ".avi"));
}

TEST(CliMedia, StartAndFramesPickAPart) {
    TempDir dir;
    const std::string in = fixture("rgb.mkv"), out = dir / "part.mkv";
    const ProcessResult r = run_sorv({"--start", "0.25", "--frames", "4", "--codec", "ffv1", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string all = raw_mode(decode_bgra(in), {});
    const size_t frame = size_t{4} * kWidth * kHeight;
    EXPECT_EQ(without_alpha(decode_bgra(out)), without_alpha(all.substr(6 * frame, 4 * frame)));

    // Raw input counts --start in frames at --rate.
    const ProcessResult raw = run_sorv({"--size", kSize, "--rate", "4", "--start", "1", "--frames", "2", "-", "-"},
                                       decode_bgra(in));
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(raw.out, all.substr(4 * frame, 2 * frame));

    // A video written to a picture is its first frame.
    ASSERT_EQ(run_sorv({in, dir / "first.png"}).status, 0);
    EXPECT_EQ(without_alpha(decode_bgra(dir / "first.png")), without_alpha(all.substr(0, frame)));
}

TEST(CliMedia, LateStartingFilesCountFromTheirOwnStart) {
    TempDir dir;
    const std::string rgb = fixture("rgb.mkv");
    const std::string all = decode_bgra(rgb);
    const size_t frame = size_t{4} * kWidth * kHeight;
    // The same frames from 5 s on, and video 1 s after the audio.
    const std::vector<std::string> late = {dir / "late.mkv", dir / "late.nut", dir / "late_video.mkv"};
    ASSERT_TRUE(ffmpeg({"-i", rgb, "-c", "copy", "-output_ts_offset", "5", late[0]}));
    ASSERT_TRUE(ffmpeg({"-i", rgb, "-c", "copy", "-output_ts_offset", "5", late[1]}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=d=2", "-itsoffset", "1", "-i", rgb, "-map", "0:a", "-map", "1:v",
                        "-c:v", "copy", "-c:a", "flac", "-t", "2", late[2]}));
    for (const std::string& in : late) {
        const ProcessResult whole = run_sorv({"--disable", "-q", in, "-"});
        ASSERT_EQ(whole.status, 0) << in << ": " << whole.err;
        EXPECT_EQ(without_alpha(whole.out), without_alpha(all)) << in;
        const ProcessResult window = run_sorv({"--disable", "--start", "0.25", "--frames", "4", in, "-"});
        ASSERT_EQ(window.status, 0) << in << ": " << window.err;
        EXPECT_EQ(without_alpha(window.out), without_alpha(all.substr(6 * frame, 4 * frame))) << in;
    }
    // --at too: the same comparison picture as from the file starting at zero.
    ASSERT_EQ(run_sorv({"--at", "0.25", rgb, "--compare", dir / "cmp.png"}).status, 0);
    ASSERT_EQ(run_sorv({"--at", "0.25", late[0], "--compare", dir / "late.png"}).status, 0);
    EXPECT_EQ(decode_bgra(dir / "late.png"), decode_bgra(dir / "cmp.png"));

    // Cut off, the late file is still found truncated.
    const std::string bytes = read_file(late[0]);
    write_file(dir / "cut.mkv", bytes.substr(0, bytes.size() * 6 / 10));
    const ProcessResult cut = run_sorv({dir / "cut.mkv", "-"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("cut.mkv is truncated or damaged"), std::string::npos) << cut.err;
}

TEST(CliMedia, RawInputToAVideoFile) {
    TempDir dir;
    const std::string frames = decode_bgra(fixture("rgb.mkv")), out = dir / "raw.mkv";
    const ProcessResult r = run_sorv({"--size", kSize, "--rate", "30000/1001", "--codec", "ffv1", "-", out}, frames);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(out, "r_frame_rate"), "30000/1001");
    EXPECT_EQ(without_alpha(decode_bgra(out)), without_alpha(raw_mode(frames, {})));
}

TEST(CliMedia, ComparePictureShowsInputOutputAndNoise) {
    TempDir dir;
    const std::string in = fixture("rgb.mkv"), cmp = dir / "cmp.png";
    const ProcessResult r = run_sorv({"--at", "0.25", in, "--compare", cmp});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.list(), std::vector<std::string>{"cmp.png"});
    // Three panels side by side under a 13-pixel label band (frames this narrow).
    EXPECT_EQ(probe(cmp, "width,height"), std::to_string(3 * kWidth) + "\n" + std::to_string(kHeight + 13));

    // The panels are the input frame at 0.25 s, its output and its show-noise picture.
    const size_t frame = size_t{4} * kWidth * kHeight;
    const std::string input = decode_bgra(in).substr(6 * frame, frame);
    const std::string output = raw_mode(input, {}), noise = raw_mode(input, {"--show-noise"});
    const std::string pic = decode_bgra(cmp);
    const size_t row = size_t{4} * 3 * kWidth;
    for (int y = 0; y < kHeight; ++y) {
        const std::string line = pic.substr((13 + y) * row, row);
        const size_t w = size_t{4} * kWidth;
        ASSERT_EQ(without_alpha(line.substr(0, w)), without_alpha(input.substr(y * w, w))) << "row " << y;
        ASSERT_EQ(without_alpha(line.substr(w, w)), without_alpha(output.substr(y * w, w))) << "row " << y;
        ASSERT_EQ(without_alpha(line.substr(2 * w, w)), without_alpha(noise.substr(y * w, w))) << "row " << y;
    }

    // Alongside a full run, and from raw input.
    const ProcessResult both = run_sorv({in, dir / "out.mkv", "--compare", dir / "cmp2.png"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(probe(dir / "out.mkv", "nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(probe(dir / "cmp2.png", "width"), std::to_string(3 * kWidth));
    const ProcessResult raw = run_sorv({"--size", kSize, "-", "--compare", dir / "cmp3.png"}, input);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_EQ(decode_bgra(dir / "cmp3.png"), pic);
}

TEST(CliMedia, ProgressLineOnATerminalOnly) {
    TempDir dir;
    // `script` gives sorv a terminal for standard error.
    const std::string cmd = sorv_path() + " " + fixture("rgb.mkv") + " " + (dir / "out.mkv");
    const ProcessResult tty = run_process({"script", "-qec", cmd, "/dev/null"});
    ASSERT_EQ(tty.status, 0) << tty.out;
    EXPECT_NE(tty.out.find("\rsorv: frame "), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find(" of 12"), std::string::npos) << tty.out;
    EXPECT_NE(tty.out.find("sorv: 12 frames in "), std::string::npos) << tty.out;
    const ProcessResult file = run_sorv({fixture("rgb.mkv"), dir / "out2.mkv"});
    EXPECT_EQ(file.err.find('\r'), std::string::npos) << file.err;
    EXPECT_NE(file.err.find("sorv: 12 frames in "), std::string::npos) << file.err;
}

}  // namespace
}  // namespace sorv_test
