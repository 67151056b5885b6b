// Conversion between FFmpeg's frames and the engine's BGRA pixels, with the
// source's own matrix and range and accurate rounding; and, for YUV and grey
// video filtered on its Y plane, which formats have one and the conversion to
// an encoder's format where it cannot take the input's.
#pragma once

#include <cstdint>

#include "cli/av_util.h"
#include "engine/frame_format.h"

namespace sorv_cli {

// The colour description a frame carries, with unspecified matrix and range
// resolved the way players do (BT.709 from 1280x720 up, else BT.601; limited
// range unless the frame says full or its format is a full-range one, or
// grey that does not say: grey pictures are full range).
struct ColorInfo {
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    // Where subsampled chroma sits, as tagged: passed on, not used to convert.
    AVChromaLocation chroma = AVCHROMA_LOC_UNSPECIFIED;
};
// The matrix players assume for YUV that does not name one: BT.709 from
// 1280x720 up (either side reaching it), else BT.601 (SMPTE 170M).
AVColorSpace default_matrix(int width, int height);

ColorInfo resolve_color(AVPixelFormat format, AVColorSpace matrix, AVColorRange range, AVColorPrimaries primaries,
                        AVColorTransferCharacteristic transfer, int width, int height);

bool is_rgb_format(AVPixelFormat format);
bool has_alpha(AVPixelFormat format);
// The formats whose name says full range (the JPEG family, yuvj*).
bool is_full_range_format(AVPixelFormat format);
// Grey, with or without alpha.
bool is_gray_format(AVPixelFormat format);

// True when `format` is planar YUV or grey of 8 to 16-bit integer samples in
// host byte order, its Y samples in plane 0 alone; *plane then gets the
// engine's layout and bits for that plane (not its size). Alpha, if any, is
// a plane of its own: callers decide whether that suits them.
bool luma_plane_format(AVPixelFormat format, sorv::FrameFormat* plane);

// The colour fields of a frame or of a stream's parameters, each checked
// (files may carry values outside FFmpeg's enumerations: taken as unspecified).
ColorInfo color_fields(const AVFrame* f);
ColorInfo color_fields(const AVCodecParameters* p);

// Decoded frames to BGRA; follows changes of pixel format between frames.
class ToBgra {
public:
    void convert(const AVFrame* frame, uint32_t* dst);

private:
    SwsPtr sws_;
    int format_ = -1, width_ = 0, height_ = 0;
    ColorInfo color_;
};

// BGRA to frames in the encoder's format and colour description; byte 3 is
// the alpha of a format that has one (copied exactly, scaled to the format's
// depth), and is ignored otherwise.
class FromBgra {
public:
    FromBgra(int width, int height, AVPixelFormat format, const ColorInfo& color);
    // Fills a fresh frame of the given format; the caller sets its timestamp.
    AvFramePtr convert(const uint32_t* src);

private:
    SwsPtr sws_;
    int width_, height_;
    AVPixelFormat format_;
    ColorInfo color_;
};

// Frames of one YUV or grey format to another (an encoder's nearest), from
// the source's matrix and range to the target's (as resolve_color gives them).
class FormatConvert {
public:
    FormatConvert(int width, int height, AVPixelFormat from, AVPixelFormat to, const ColorInfo& from_color,
                  const ColorInfo& to_color);
    // A fresh frame in the target format, with src's colour fields.
    AvFramePtr convert(const AVFrame* src);

private:
    SwsPtr sws_;
    int width_, height_;
    AVPixelFormat to_;
};

}  // namespace sorv_cli
