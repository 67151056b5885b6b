// Reading, filtering and writing on three threads that overlap: a source
// thread (demuxing, decoding), the calling thread (colour conversions and the
// filter with its own workers per frame), and a sink thread (encoding, muxing).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/av_util.h"

namespace sorv_cli {

// What moves down the pipeline: a frame, or a packet of another stream
// (audio, subtitles) that is copied through in order.
struct Item {
    std::vector<uint32_t> pixels;  // width x height BGRA pixels, byte 0 blue
    int width = 0, height = 0;
    int64_t pts = 0;                // in the source's time base
    int64_t index = 0;              // frame number from 0 in the output
    double seconds = 0;             // the frame's time in the input, for --at
    PacketPtr packet;               // set: not a frame; stream_index is the input's
    AvFramePtr decoded;             // the decoded frame, until converted to pixels; on the
                                    // Y-plane path the frame itself, filtered in place
    AvFramePtr encoded;             // the filtered frame in the encoder's format

    bool is_frame() const { return !packet; }
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Fills *item (item->pixels may hold a recycled buffer to reuse); false at
    // the end. A Failure thrown here ends the input: the frames read before it
    // are still filtered and written, then the failure is reported.
    virtual bool read(Item* item) = 0;
    // On the filter thread, before filtering: finishes a frame's pixels (the
    // colour conversion runs there so that reading only decodes).
    virtual void prepare(Item*) {}
    // Frames expected, or -1 when unknown (progress only).
    virtual int64_t expected_frames() const { return -1; }
    // Called from another thread when a later stage failed: a read that may
    // block for long (a pipe) should return false soon after.
    virtual void cancel() {}
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // On the filter thread, after filtering: converts the frame for the
    // encoder, so that the sink's thread only encodes and writes.
    virtual void prepare(Item*) {}
    virtual void write(Item& item) = 0;  // may take item.packet
    // After the last frame, on success only.
    virtual void finish() = 0;
};

// Per item, on the calling thread: filters a frame's pixels in place.
using FilterStep = std::function<void(Item* item)>;
// Per frame written, on the sink's thread.
using WrittenStep = std::function<void(int64_t frames_written)>;

// Runs until the source ends; returns the frames written. Rethrows the first
// failure of any stage after every thread has stopped.
int64_t run_pipeline(FrameSource& source, const FilterStep& filter, FrameSink& sink, const WrittenStep& written);

}  // namespace sorv_cli
