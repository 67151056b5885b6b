// The command line: what the user asked for, parsed and checked.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"

namespace sorv_cli {

struct Options {
    // Engine settings, any 32-bit value (the dialog's ranges do not apply here).
    sorv::Settings settings;
    int threads = 1;          // workers per frame, >= 1
    std::string cpu;          // kernel level to stay at or below; empty: the best the processor has

    int width = 0, height = 0;  // --size, for raw frames on standard input; 0 when not given
    int rate_num = 25, rate_den = 1;  // --rate: frame rate of raw input

    std::string input, output;  // "-" for standard input / output; output empty: --compare only

    std::string codec, crf;     // encoder and quality for video files; empty: by extension
    int64_t frames = -1;        // --frames: at most this many (-1: all)
    int64_t start_us = -1;      // --start, in microseconds (-1: from the beginning)
    int64_t at_us = 0;          // --at, in microseconds
    std::string compare;        // --compare FILE.png
    bool quiet = false;
    bool version = false;       // --version: print it and exit (INPUT and OUTPUT not needed)

    bool raw_input() const { return input == "-"; }
    bool raw_output() const { return output == "-"; }
    bool has_output() const { return !output.empty(); }
};

// Parses argv. Throws Failure with status 2 (the message includes the usage
// hint) for anything the command line itself gets wrong. Returns false when
// --help was asked for: the help text is then in *help.
bool parse_options(int argc, char** argv, Options* options, std::string* help);

// Strict decimal 32-bit integer: optional sign, digits only, in range.
bool parse_int32(const std::string& text, int32_t* value);

}  // namespace sorv_cli
