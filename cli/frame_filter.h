// The engine as the tool uses it: one filter with the command line's
// settings, opened for one frame size, filtering frames in place.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "engine/filter.h"

namespace sorv_cli {

class FrameFilter {
public:
    // Throws Failure when the filter cannot be made for this size.
    FrameFilter(const Options& options, int width, int height);
    FrameFilter(const FrameFilter&) = delete;
    FrameFilter& operator=(const FrameFilter&) = delete;

    // Filters width x height pixels in place with the command line's settings.
    void filter(uint32_t* frame);
    // The same frame through show-noise mode, whatever the settings say.
    void noise(uint32_t* frame);

    int width() const { return filter_.width(); }
    int height() const { return filter_.height(); }

private:
    sorv::Settings settings_;
    sorv::Filter filter_;
};

// Applies --cpu (already checked by the parser).
void apply_cpu_level(const Options& options);

}  // namespace sorv_cli
