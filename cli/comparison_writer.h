// The --compare picture: the first frame at or after --at, its filtered
// output and its removed noise, composed and written as the picture.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "cli/output_file.h"

namespace sorv_cli {

class ComparisonWriter {
public:
    // file: where the picture goes, committed by the caller.
    ComparisonWriter(const Options& options, const OutputFile& file);

    // Whether the frame at `seconds` in the input is the one to compare.
    bool wants(double seconds) const;
    // Composes and writes the picture from three width x height BGRA frames.
    void write(const uint32_t* input, const uint32_t* output, const uint32_t* noise, int width, int height);
    // Throws when no frame reached --at: `frames` were read, the last at `last_seconds`.
    void check_written(int64_t frames, double last_seconds) const;

private:
    const Options& o_;
    const OutputFile& file_;
    const double at_;
    bool written_ = false;
};

}  // namespace sorv_cli
