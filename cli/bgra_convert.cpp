// swscale set up for exact colour handling: accurate rounding, full chroma
// interpolation, the matrix and range of the source or of the target.
#include "cli/bgra_convert.h"

#include "cli/failure.h"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {

namespace {

// Bicubic filtering would only matter if the sizes differed, and every converter here keeps one
// size. The other flags ask for accurate rounding, full horizontal chroma on input and output, and
// bit-exact results.
constexpr int kSwsFlags = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_BITEXACT;

// Maps FFmpeg's matrix tag to swscale's coefficient table. Both BT.2020 variants share one table,
// and anything else, unspecified included, gets BT.601.
int sws_matrix(AVColorSpace m) {
    switch (m) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        default: return SWS_CS_ITU601;
    }
}


// A converter between two formats of one size; null when swscale cannot
// convert. Chroma keeps swscale's own siting whatever the stream's tag says:
// encoders commonly tag a siting their pixels do not have, and the tag is
// passed on with the pixels as they are.
SwsContext* make_scaler(int width, int height, AVPixelFormat src, AVPixelFormat dst) {
    // The options are set one by one before init, so a failed init can free the context and return
    // null, and each caller words its own error.
    SwsContext* sws = sws_alloc_context();
    if (!sws) throw std::bad_alloc();
    av_opt_set_int(sws, "srcw", width, 0);
    av_opt_set_int(sws, "srch", height, 0);
    av_opt_set_int(sws, "src_format", src, 0);
    av_opt_set_int(sws, "dstw", width, 0);
    av_opt_set_int(sws, "dsth", height, 0);
    av_opt_set_int(sws, "dst_format", dst, 0);
    av_opt_set_int(sws, "sws_flags", kSwsFlags, 0);
    // No source or destination filter is applied.
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

// Writes byte 3 of each BGRA pixel into the alpha of `f`, scaled to its depth
// (swscale's own path rounds some values one off). Formats whose alpha is not
// whole bytes or 16-bit words of integers keep swscale's.
void copy_alpha(const uint32_t* src, AVFrame* f) {
    // Leaves swscale's alpha in place for formats without alpha and for float or bit-packed ones.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_ALPHA) || (d->flags & (AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BITSTREAM)))
        return;
    // Alpha is taken to be the last component of the format.
    const AVComponentDescriptor c = d->comp[d->nb_components - 1];
    // Handles whole bytes, or 9 to 16 bits held in 16-bit words; an 8-bit alpha with a shift is
    // skipped.
    if (c.depth < 8 || c.depth > 16 || (c.depth == 8 && c.shift != 0)) return;
    const unsigned max = (1u << c.depth) - 1;
    const bool be = d->flags & AV_PIX_FMT_FLAG_BE;
    for (int y = 0; y < f->height; ++y) {
        // Source rows are tightly packed at 4 bytes per pixel. Output rows use the frame's own
        // linesize, plane, offset and step.
        const uint8_t* in = reinterpret_cast<const uint8_t*>(src) + size_t{4} * f->width * y;
        uint8_t* out = f->data[c.plane] + static_cast<ptrdiff_t>(y) * f->linesize[c.plane] + c.offset;
        for (int x = 0; x < f->width; ++x, out += c.step) {
            const unsigned a = in[4 * x + 3];
            if (c.depth == 8) {
                *out = static_cast<uint8_t>(a);
                continue;
            }
            // Adding 127 makes the division by 255 round to nearest: at 10 bits, a=128 gives
            // (128*1023+127)/255 = 514, and a=255 gives 1023. The shift then places the bits where
            // the format keeps them.
            const unsigned v = ((a * max + 127) / 255) << c.shift;
            // The word is stored in the byte order the format's descriptor names.
            if (be)
                AV_WB16(out, v);
            else
                AV_WL16(out, v);
        }
    }
}

// An RGB side always counts as full range, whatever its tag. Brightness 0 with contrast and
// saturation of 1<<16 (1.0 in 16.16 fixed point) leave the picture unchanged, so only the matrices
// and ranges act.
void set_details(SwsContext* sws, const ColorInfo& src, bool src_rgb, const ColorInfo& dst, bool dst_rgb) {
    const int* src_table = sws_getCoefficients(sws_matrix(src.matrix));
    const int* dst_table = sws_getCoefficients(sws_matrix(dst.matrix));
    const int src_full = src_rgb || src.range == AVCOL_RANGE_JPEG;
    const int dst_full = dst_rgb || dst.range == AVCOL_RANGE_JPEG;
    sws_setColorspaceDetails(sws, src_table, src_full, dst_table, dst_full, 0, 1 << 16, 1 << 16);
}

}  // namespace

bool is_rgb_format(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

bool is_full_range_format(AVPixelFormat f) {
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
           f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

bool has_alpha(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool is_gray_format(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Grey means one component, or two when the second is alpha (ya8); YUV has three or more and
    // fails the count.
    return d && !(d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) &&
           d->nb_components == ((d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 2 : 1);
}

AVColorSpace default_matrix(int width, int height) {
    // Either side reaching the mark is enough: 1280x544 and 960x720 both give BT.709, while
    // 720x576 gives BT.601.
    return (width >= 1280 || height >= 720) ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

ColorInfo resolve_color(AVPixelFormat format, AVColorSpace matrix, AVColorRange range, AVColorPrimaries primaries,
                        AVColorTransferCharacteristic transfer, int width, int height) {
    ColorInfo c;
    c.primaries = primaries;
    c.transfer = transfer;
    // An RGB format is always taken as RGB and full range; the tags given for matrix and range are
    // ignored.
    if (is_rgb_format(format)) {
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
        return c;
    }
    c.matrix = matrix;
    // A YUV format tagged with no matrix, a reserved one or RGB gets the size-based default.
    if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RESERVED || matrix == AVCOL_SPC_RGB)
        c.matrix = default_matrix(width, height);
    // Grey tagged limited range stays limited; only grey with no range tag is taken as full.
    const bool full = range == AVCOL_RANGE_JPEG || is_full_range_format(format) ||
                      (range == AVCOL_RANGE_UNSPECIFIED && is_gray_format(format));
    c.range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return c;
}

bool luma_plane_format(AVPixelFormat format, sorv::FrameFormat* plane) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    const uint64_t foreign = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
                             AV_PIX_FMT_FLAG_BE;
    if (!d || (d->flags & foreign) || d->nb_components < 1) return false;
    const AVComponentDescriptor& y = d->comp[0];
    const bool words = y.depth > 8;
    // Y must start plane 0 at byte 0, unshifted and densely packed: a step of 1 byte up to 8 bits,
    // 2 bytes above. This rejects packed YUYV (step 2 at 8 bits) and high-aligned p010 (shift 6).
    if (y.plane != 0 || y.offset != 0 || y.shift != 0 || y.depth < 8 || y.depth > 16 || y.step != (words ? 2 : 1))
        return false;
    // Grey has Y alone (grey with alpha interleaves them); YUV has chroma elsewhere.
    const bool grey = d->nb_components == 1;
    // Chroma may share a plane with itself, so NV12 (U and V both in plane 1) passes. An alpha
    // component must also lie outside plane 0.
    const bool yuv = d->nb_components >= 3 && d->comp[1].plane != 0 && d->comp[2].plane != 0 &&
                     (d->nb_components == 3 || d->comp[3].plane != 0);
    if (!grey && !yuv) return false;
    plane->layout = words ? sorv::Layout::plane16 : sorv::Layout::plane8;
    plane->bits = y.depth;
    return true;
}

ColorInfo color_fields(const AVFrame* f) {
    // Each field goes through checked_enum, so out-of-range values from a file become unspecified.
    return ColorInfo{checked_enum(f->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                     checked_enum(f->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED),
                     checked_enum(f->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED),
                     checked_enum(f->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED),
                     checked_enum(f->chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED)};
}

ColorInfo color_fields(const AVCodecParameters* p) {
    return ColorInfo{checked_enum(p->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED),
                     checked_enum(p->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED),
                     checked_enum(p->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED),
                     checked_enum(p->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED),
                     checked_enum(p->chroma_location, AVCHROMA_LOC_NB, AVCHROMA_LOC_UNSPECIFIED)};
}

void ToBgra::convert(const AVFrame* f, uint32_t* dst) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(f->format);
    const ColorInfo fields = color_fields(f);
    ColorInfo color = resolve_color(format, fields.matrix, fields.range, fields.primaries, fields.transfer, f->width,
                                    f->height);
    color.chroma = fields.chroma;
    // Only the format, size, matrix and range change what swscale does, so only these rebuild the
    // scaler; primaries, transfer and chroma siting do not.
    if (!sws_ || format != format_ || f->width != width_ || f->height != height_ || color.matrix != color_.matrix ||
        color.range != color_.range) {
        sws_.reset(make_scaler(f->width, f->height, format, AV_PIX_FMT_BGRA));
        if (!sws_)
            fail(std::string("cannot convert frames of pixel format ") + (av_get_pix_fmt_name(format) ?: "?") +
                 " to BGRA");
        // The target is full-range BGRA.
        set_details(sws_.get(), color, is_rgb_format(format), ColorInfo{}, true);
        format_ = format;
        width_ = f->width;
        height_ = f->height;
        color_ = color;
    }
    uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(dst), nullptr, nullptr, nullptr};
    // dst must hold width*height pixels, packed without row padding.
    int strides[4] = {4 * f->width, 0, 0, 0};
    sws_scale(sws_.get(), f->data, f->linesize, 0, f->height, planes, strides);
}

FromBgra::FromBgra(int width, int height, AVPixelFormat format, const ColorInfo& color)
    : width_(width), height_(height), format_(format), color_(color) {
    // A target without alpha reads the source as BGR0, so byte 3 is ignored.
    const AVPixelFormat source = has_alpha(format) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    sws_.reset(make_scaler(width, height, source, format));
    if (!sws_)
        fail(std::string("cannot convert BGRA frames to pixel format ") + (av_get_pix_fmt_name(format) ?: "?"));
    set_details(sws_.get(), ColorInfo{}, true, color, is_rgb_format(format));
}

AvFramePtr FromBgra::convert(const uint32_t* src) {
    AvFramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    f->format = format_;
    f->width = width_;
    f->height = height_;
    // An alignment of 0 lets FFmpeg choose its default; any failure here is reported as out of
    // memory.
    if (av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
    const uint8_t* planes[4] = {reinterpret_cast<const uint8_t*>(src), nullptr, nullptr, nullptr};
    const int strides[4] = {4 * width_, 0, 0, 0};
    sws_scale(sws_.get(), planes, strides, 0, height_, f->data, f->linesize);
    // This runs after sws_scale so that the exact alpha overwrites swscale's rounding.
    copy_alpha(src, f.get());
    // The tags come from the colour passed to the constructor, and the chroma siting is passed on
    // unconverted.
    f->colorspace = color_.matrix;
    f->color_range = color_.range;
    f->color_primaries = color_.primaries;
    f->color_trc = color_.transfer;
    f->chroma_location = color_.chroma;
    return f;
}

FormatConvert::FormatConvert(int width, int height, AVPixelFormat from, AVPixelFormat to,
                             const ColorInfo& from_color, const ColorInfo& to_color)
    : width_(width), height_(height), to_(to) {
    // The same flags as make_scaler are used; a null context means swscale cannot convert between
    // these two formats.
    sws_.reset(sws_getContext(width, height, from, width, height, to, kSwsFlags, nullptr, nullptr, nullptr));
    if (!sws_)
        fail(std::string("cannot convert frames of pixel format ") + (av_get_pix_fmt_name(from) ?: "?") + " to " +
             (av_get_pix_fmt_name(to) ?: "?"));
    set_details(sws_.get(), from_color, is_rgb_format(from), to_color, is_rgb_format(to));
}

AvFramePtr FormatConvert::convert(const AVFrame* src) {
    AvFramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    f->format = to_;
    f->width = width_;
    f->height = height_;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw std::bad_alloc();
    // src must have this width and height and the source format given at construction.
    sws_scale(sws_.get(), src->data, src->linesize, 0, height_, f->data, f->linesize);
    // Timestamps and the other frame properties are copied from src.
    av_frame_copy_props(f.get(), src);
    return f;
}

}  // namespace sorv_cli
