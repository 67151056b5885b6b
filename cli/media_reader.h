// Pictures and video files in: demuxing, decoding and conversion to BGRA
// (or, for video filtered on its Y plane, the decoded frames as they are),
// with the --start / --frames window; packets of audio and subtitle streams
// are handed on unchanged for copying.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/av_util.h"
#include "cli/bgra_convert.h"
#include "cli/pipeline.h"

namespace sorv_cli {

struct Window {
    int64_t start_us = -1;  // -1: from the beginning, timestamps kept as they are
    int64_t frames = -1;    // -1: every frame
};

class MediaReader : public FrameSource {
public:
    // Opens INPUT; throws Failure naming the file and what is wrong.
    MediaReader(const std::string& path, const Window& window);
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    bool read(Item* item) override;
    void prepare(Item* item) override;
    int64_t expected_frames() const override { return expected_frames_; }

    const std::string& path() const { return path_; }
    const AVFormatContext* format() const { return fc_.get(); }
    const AVStream* video_stream() const { return fc_->streams[video_index_]; }
    // Audio and subtitle streams whose packets read() hands on.
    const std::vector<int>& copied_streams() const { return copied_; }
    AVRational frame_rate() const { return frame_rate_; }
    AVPixelFormat pixel_format() const { return decoder_->pix_fmt; }
    // Colour description of the stream's frames (for the encoder).
    ColorInfo color() const;
    // The stream's colour tags as stored, unspecified ones included.
    ColorInfo color_tags() const;
    // A picture (PNG, JPEG, ...) rather than a video.
    bool is_picture() const { return is_image_; }

    // From now on frames are handed on decoded, in pixel_format(), instead of
    // as BGRA pixels (item->decoded stays set); a frame of another format
    // ends the input with a Failure.
    void keep_planar() { planar_ = true; }
    bool planar() const { return planar_; }
    // For the summary, after the last frame: where the frames decoded differ
    // from the count the container declares; empty otherwise.
    const std::string& note() const { return note_; }

private:
    // Where the video starts (microseconds): --start and --at count from here.
    // The video stream's start time, else the container's, else 0.
    int64_t start_us() const;
    bool take_frame(Item* item);
    bool keep_packet(const AVPacket* pkt) const;
    void check_complete();

    std::string path_;
    Window window_;
    struct InputCloser {
        void operator()(AVFormatContext* fc) const { avformat_close_input(&fc); }
    };
    std::unique_ptr<AVFormatContext, InputCloser> fc_;
    CodecContextPtr decoder_;
    AvFramePtr frame_;
    PacketPtr packet_;
    ToBgra to_bgra_;
    int video_index_ = -1;
    std::vector<int> copied_;
    AVRational frame_rate_{25, 1};
    bool is_image_ = false;
    bool planar_ = false;
    int64_t expected_frames_ = -1;
    int64_t offset_us_ = 0;         // subtracted from every timestamp: the --start point, or 0
    int64_t end_us_ = INT64_MAX;    // packets of copied streams from here on are dropped
    int64_t decoded_ = 0;           // frames out of the decoder, kept or not
    int64_t frames_out_ = 0;
    int64_t next_pts_ = AV_NOPTS_VALUE;  // where the frame after the last decoded one starts
    int64_t frame_step_us_ = 0;
    int first_width_ = 0, first_height_ = 0;
    bool read_eof_ = false, flushed_ = false, frames_done_ = false, limit_reached_ = false;
    std::string note_;
};

}  // namespace sorv_cli
