// The engine as the tool uses it: one filter with the command line's
// settings, opened for one frame format (packed BGRA, or the Y plane of YUV
// and grey video), filtering frames in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cli/av_util.h"
#include "cli/options.h"
#include "engine/filter.h"

namespace sorv_cli {

class FrameFilter {
public:
    // Throws Failure when the filter cannot be made for this format.
    FrameFilter(const Options& options, const sorv::FrameFormat& format);
    FrameFilter(const Options& options, int width, int height)
        : FrameFilter(options, sorv::FrameFormat{sorv::Layout::bgra, width, height, 8}) {}
    ~FrameFilter();
    FrameFilter(const FrameFilter&) = delete;
    FrameFilter& operator=(const FrameFilter&) = delete;

    // Filters width x height BGRA pixels in place with the command line's settings.
    void filter(uint32_t* frame);
    // The same frame through show-noise mode, whatever the settings say.
    void noise(uint32_t* frame);

    // Filters the Y plane (plane 0) of a decoded frame of the planar format
    // this filter was opened for. In place where the frame's buffer is its
    // own; otherwise (the decoder still holds it, for reference) into a fresh
    // buffer that takes the plane's place. The other planes are left as they
    // are, or made grey in show-noise mode.
    void filter_luma(AVFrame* frame);

    const sorv::FrameFormat& format() const { return filter_.format(); }
    int width() const { return filter_.width(); }
    int height() const { return filter_.height(); }

private:
    void grey_chroma(AVFrame* frame) const;

    sorv::Settings settings_;
    sorv::Filter filter_;
    AVBufferPool* planes_ = nullptr;  // fresh Y planes
    std::ptrdiff_t plane_stride_ = 0;
};

// Applies --cpu (already checked by the parser).
void apply_cpu_level(const Options& options);

}  // namespace sorv_cli
