// Small media for the end-to-end tests, made once per run with the ffmpeg
// program, and helpers that look into what sorv wrote (ffprobe, decoding).
#pragma once

#include <string>
#include <vector>

#include "tests/cli/run_process.h"

namespace sorv_test {

// Runs ffmpeg quietly; true on success.
bool ffmpeg(const std::vector<std::string>& args);

// A value of the first video stream (or the stream selected by `streams`,
// e.g. "a:0"), as ffprobe prints it: "nb_read_frames", "r_frame_rate", ...
std::string probe(const std::string& path, const std::string& entry, const std::string& streams = "v:0");

// Every frame of a file as packed BGRA (ffmpeg's own conversion).
std::string decode_bgra(const std::string& path);

// Byte 3 of each pixel carries no colour: cleared for comparisons.
std::string without_alpha(std::string bgra);

// The fixtures, made on first use in one folder for the whole run:
// picture.png (64x48), clip.mp4 (64x48, 12 frames at 24/s, H.264 + AAC),
// rgb.mkv (64x48, 12 frames at 24/s, lossless RGB), sizes.ts (a size change).
const std::string& fixture(const std::string& name);

constexpr int kWidth = 64, kHeight = 48, kFrames = 12;

}  // namespace sorv_test
