// Choosing and opening the video or picture encoder for an output: codec,
// pixel format, colour description, time base and quality.
#pragma once

#include <functional>
#include <string>

#include "cli/av_util.h"
#include "cli/bgra_convert.h"

namespace sorv_cli {

struct EncoderRequest {
    std::string target;            // for messages
    const char* default_codec;     // from the extension
    std::string codec, crf;        // --codec, --crf (empty: defaults)
    const AVOutputFormat* muxer;   // null for pictures
    int width = 0, height = 0;
    AVPixelFormat source_format = AV_PIX_FMT_BGR0;  // the input's pixel format
    ColorInfo color;               // the input's colour description
    // Frames come in source_format itself (the Y plane filtered): kept where
    // the encoder takes it, else the nearest format it does; colour tags are
    // copied as they are (color holds the stream's own).
    bool planar = false;
    AVRational time_base{1, 25};   // of the frames' timestamps
    AVRational frame_rate{25, 1};
    AVRational aspect{0, 1};       // sample aspect ratio
    AVFieldOrder field_order = AV_FIELD_UNKNOWN;
};

// Opens the encoder; throws Failure (status 2 for a bad --codec or --crf).
// time_base of the result may differ from the request's (some codecs only
// take 1/frame rate).
CodecContextPtr open_encoder(const EncoderRequest& request);

// Sends frame (null: the end) to the encoder and hands each packet it has
// ready to `write`, which may take the packet's data; pkt is scratch space.
// Throws Failure naming `target` when the encoder fails.
void encode_frame(AVCodecContext* enc, AVFrame* frame, AVPacket* pkt, const std::function<void(AVPacket*)>& write,
                  const std::string& target);

// Throws a usage Failure when --codec names no video encoder or one the
// container cannot hold; checked before any decoding starts.
void check_codec_choice(const EncoderRequest& request);

}  // namespace sorv_cli
