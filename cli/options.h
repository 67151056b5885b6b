// The command line: what the user asked for, parsed and checked.
//
// Three steps, each its own function: the options are declared (the engine's
// settings from its table, then the tool's own), each given value is checked
// on its own, and then the rules between options are checked. All of it runs
// before any file is opened or created.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings.h"
#include "engine/workers.h"

namespace sorv_cli {

struct OutputKind;

// --audio: what happens to the input's sound in a video OUTPUT.
enum class AudioMode {
    automatic,  // copy where the container can store the codec, else encode
    copy,       // copy or fail
    encode,     // always encode with the container's usual audio encoder
    none,       // leave the sound out
};

// --space: which samples of a video the filter works on.
enum class Space {
    automatic,  // the Y plane of planar YUV and grey video; RGB for the rest
    yuv,        // the Y plane, or a refusal when the input has none
    rgb,        // every frame converted to RGB and back, as pictures are
};

// Workers per frame: more than the engine's most is refused.
constexpr int kMaxThreads = sorv::kMaxWorkers;

struct Options {
    // Engine settings, any 32-bit value (the dialog's ranges do not apply here).
    sorv::Settings settings;
    int threads = 1;          // workers per frame, 1 to kMaxThreads
    std::string cpu;          // kernel level to stay at or below; empty: the best the processor has

    int width = 0, height = 0;  // --size, for raw frames on standard input; 0 when not given
    int rate_num = 25, rate_den = 1;  // --rate: frame rate of raw input
    bool rate_given = false;

    std::string input, output;  // "-" for standard input / output; output empty: --compare only

    std::string codec, crf;     // encoder and quality for video files; empty: by extension
    AudioMode audio = AudioMode::automatic;
    bool audio_given = false;
    Space space = Space::automatic;
    int64_t frames = -1;        // --frames: at most this many (-1: all)
    int64_t start_us = -1;      // --start, in microseconds (-1: from the beginning)
    int64_t at_us = 0;          // --at, in microseconds
    bool at_given = false;
    std::string compare;        // --compare FILE.png
    bool quiet = false;
    bool version = false;       // --version: print it and exit (INPUT and OUTPUT not needed)

    bool raw_input() const { return input == "-"; }
    bool raw_output() const { return output == "-"; }
    bool has_output() const { return !output.empty(); }
};

// Parses argv: declares the options, checks each value, then the rules
// between them (check_rules). Throws Failure with status 2 (the message
// includes the usage hint) for anything the command line itself gets wrong.
// Returns false when --help was asked for: the help text is then in *help.
bool parse_options(int argc, char** argv, Options* options, std::string* help);

// The rules between options that need no file: raw input needs --size,
// --size and --rate only with raw input, --at only with --compare, --codec,
// --crf and --audio only for a video OUTPUT file, --space yuv not with raw
// frames or --compare, and the file arguments.
// `files` are the positional arguments. Throws a usage Failure (no hint).
void check_rules(const std::vector<std::string>& files, Options* options);

// The rules that look at OUTPUT's extension and at the files themselves:
// a known extension, no --codec for pictures, INPUT not also OUTPUT or the
// comparison picture, no raw frames to a terminal. Returns the output's kind
// (null for raw output or --compare alone). Throws a usage Failure.
const OutputKind* check_output(const Options& options, bool stdout_is_terminal);

// Strict decimal 32-bit integer: optional sign, digits only, in range.
bool parse_int32(const std::string& text, int32_t* value);

}  // namespace sorv_cli
