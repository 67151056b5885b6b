// The engine as the tool uses it: one instance with the command line's
// settings, started for one frame size, filtering frames in place.
#pragma once

#include <cstdint>

#include "cli/options.h"
#include "engine/instance.h"

namespace sorv_cli {

class FrameFilter {
public:
    // Throws Failure when the luma plane cannot be allocated.
    FrameFilter(const Options& options, int width, int height);
    ~FrameFilter();
    FrameFilter(const FrameFilter&) = delete;
    FrameFilter& operator=(const FrameFilter&) = delete;

    // Filters width x height pixels in place with the instance's settings.
    void filter(uint32_t* frame);
    // The same frame through show-noise mode, whatever the settings say.
    void noise(uint32_t* frame);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    sorv::FilterInstanceData fi_{};
    int width_, height_, workers_;
};

// Applies --cpu (already checked by the parser).
void apply_cpu_level(const Options& options);

}  // namespace sorv_cli
