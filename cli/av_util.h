// Small helpers around FFmpeg's C API: owning pointers and error text.
#pragma once

#include <cstring>

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace sorv_cli {

struct AvDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* f) const { av_frame_free(&f); }
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, AvDeleter>;

// FFmpeg's message for an error code ("Invalid data found when processing input").
std::string av_error(int code);

// Keeps FFmpeg's own log quiet: the tool reports what went wrong itself.
void quiet_ffmpeg_log();

// A time for messages: "12.345 s" (milliseconds, the finest most containers keep).
std::string seconds_text(double seconds);

// Lower-case extension of a path without the dot ("" when there is none).
std::string extension_of(const std::string& path);

// An enum field of FFmpeg's structures as filled from a file: the stored
// value may lie outside the enumeration (a damaged or hostile header), and
// reading such a value as the enum type is undefined. Reads the storage as an
// int and gives `fallback` for anything outside [0, count).
template <class E>
E checked_enum(const E& field, int count, E fallback) {
    static_assert(sizeof(E) == sizeof(int), "FFmpeg's enums are int-sized");
    int v;
    std::memcpy(&v, &field, sizeof v);
    return v >= 0 && v < count ? static_cast<E>(v) : fallback;
}

}  // namespace sorv_cli
