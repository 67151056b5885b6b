// Encoder choice and settings.
#include "cli/encoder_setup.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/failure.h"
#include "cli/options.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {

namespace {

// swscale writes no palettes.
bool is_palette(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d && (d->flags & AV_PIX_FMT_FLAG_PAL);
}

// The encoder's formats that suit a source with or without alpha.
std::vector<AVPixelFormat> usable_formats(const AVCodec* codec, const EncoderRequest& r, bool alpha) {
    std::vector<AVPixelFormat> list;
    if (codec->pix_fmts) {
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (has_alpha(*p) == alpha && !is_palette(*p)) list.push_back(*p);
    } else if (alpha) {
        // Without a list the encoder's formats are not known: keep to the plain ones.
    } else if (r.muxer && std::strcmp(r.muxer->name, "yuv4mpegpipe") == 0) {
        list = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_GRAY8};
    } else {
        list = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_BGR0};
    }
    return list;
}

// The filter carries the source's alpha: a source with alpha keeps it where the
// encoder has a format with alpha, and otherwise formats with alpha are never
// chosen. Keep the input's format where the encoder takes it; keep RGB as RGB
// for lossless codecs; else 4:2:0, which every player handles.
AVPixelFormat choose_format_for_input(const AVCodec* codec, const EncoderRequest& r) {
    if (r.planar) {
        std::vector<AVPixelFormat> list = usable_formats(codec, r, has_alpha(r.source_format));
        if (list.empty()) list = usable_formats(codec, r, !has_alpha(r.source_format));
        // The limited-range formats of the JPEG encoder are refused without -strict.
        if (codec->id == AV_CODEC_ID_MJPEG)
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [](AVPixelFormat f) {
                                          return resolve_color(f, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
                                                               AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_UNSPECIFIED, 1, 1)
                                                     .range != AVCOL_RANGE_JPEG;
                                      }),
                       list.end());
        for (AVPixelFormat f : list)
            if (f == r.source_format) return f;
        if (list.empty()) fail(r.target + ": the " + codec->name + " encoder takes no pixel format sorv can give");
        list.push_back(AV_PIX_FMT_NONE);
        return avcodec_find_best_pix_fmt_of_list(list.data(), r.source_format, has_alpha(r.source_format), nullptr);
    }
    if (codec->id == AV_CODEC_ID_MJPEG) return AV_PIX_FMT_YUVJ444P;
    const bool rgb_source = is_rgb_format(r.source_format);
    if (has_alpha(r.source_format)) {
        std::vector<AVPixelFormat> list = usable_formats(codec, r, true);
        for (AVPixelFormat f : list)
            if (f == r.source_format) return f;
        if (!list.empty()) {
            list.push_back(AV_PIX_FMT_NONE);
            // What the encoder gets is BGRA, whatever the input was.
            return avcodec_find_best_pix_fmt_of_list(list.data(), AV_PIX_FMT_BGRA, 1, nullptr);
        }
    }
    const std::vector<AVPixelFormat> list = usable_formats(codec, r, false);
    for (AVPixelFormat f : list)
        if (f == r.source_format) return f;
    // RGB stays RGB only where the codec is lossless: lossy codecs in RGB play almost nowhere.
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
    const bool lossy = desc && (desc->props & AV_CODEC_PROP_LOSSY);
    std::vector<AVPixelFormat> candidates;
    if (rgb_source && !lossy)
        for (AVPixelFormat f : list)
            if (is_rgb_format(f)) candidates.push_back(f);
    if (candidates.empty()) {
        for (AVPixelFormat f : list)
            if (f == AV_PIX_FMT_YUV420P) return f;
        candidates = list;
    }
    if (candidates.empty()) fail(r.target + ": the " + codec->name + " encoder takes no pixel format sorv can give");
    candidates.push_back(AV_PIX_FMT_NONE);
    const AVPixelFormat src = rgb_source ? AV_PIX_FMT_BGR0 : r.source_format;
    return avcodec_find_best_pix_fmt_of_list(candidates.data(), src, 0, nullptr);
}

AVPixelFormat choose_format(const AVCodec* codec, const EncoderRequest& r) {
    const AVPixelFormat f = choose_format_for_input(codec, r);
    // Subsampled chroma needs even sizes in most encoders; odd frames keep full chroma.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    const bool odd = (r.width & 1) || (r.height & 1);
    // FFV1 takes subsampled chroma at any size.
    if (r.planar && f == r.source_format && codec->id == AV_CODEC_ID_FFV1) return f;
    if (odd && d && (d->log2_chroma_w || d->log2_chroma_h) && codec->pix_fmts)
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == AV_PIX_FMT_YUV444P) return *p;
    return f;
}

const AVCodec* find_codec(const EncoderRequest& r) {
    const std::string name = r.codec.empty() ? r.default_codec : r.codec;
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    if (!c && r.codec.empty() && r.muxer) c = avcodec_find_encoder(r.muxer->video_codec);
    if (!c) {
        if (r.codec.empty()) fail("no " + name + " encoder in this FFmpeg build; choose one with --codec");
        usage_error("--codec: no encoder named '" + name + "' (see `ffmpeg -encoders`)");
    }
    if (c->type != AVMEDIA_TYPE_VIDEO) usage_error("--codec: '" + name + "' is not a video encoder");
    return c;
}

// Encoders without crf whose quality --crf sets, and the values each really
// takes: the mpegvideo family clips anything above 31 silently and needs qmin
// lowered for 1; prores_ks refuses 65 and up; libtheora's scale is 0..10, 10 best.
struct QualityScale {
    const char* encoder;
    int min, max;
    bool quantizer;  // lower is better; otherwise a quality, higher is better
};
constexpr QualityScale kQualityScales[] = {
    {"mpeg1video", 1, 31, true}, {"mpeg2video", 1, 31, true}, {"mpeg4", 1, 31, true},    {"libxvid", 1, 31, true},
    {"h261", 1, 31, true},       {"h263", 1, 31, true},       {"h263p", 1, 31, true},    {"flv", 1, 31, true},
    {"msmpeg4v2", 1, 31, true},  {"msmpeg4", 1, 31, true},    {"wmv1", 1, 31, true},     {"wmv2", 1, 31, true},
    {"mjpeg", 1, 31, true},      {"speedhq", 1, 31, true},    {"rv10", 1, 31, true},     {"rv20", 1, 31, true},
    {"prores_ks", 1, 64, true},  {"libtheora", 0, 10, false},
};

const QualityScale* quality_scale(const std::string& encoder) {
    for (const QualityScale& s : kQualityScales)
        if (encoder == s.encoder) return &s;
    return nullptr;
}

// Codecs whose streams keep any time base, so timestamps pass unchanged.
bool keeps_time_base(AVCodecID id) {
    return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_VP9 ||
           id == AV_CODEC_ID_AV1 || id == AV_CODEC_ID_FFV1;
}

void set_quality(AVCodecContext* enc, const AVCodec* codec, const EncoderRequest& r) {
    const std::string name = codec->name;
    if (r.crf.empty()) {
        if (name == "libx264" || name == "libx265") av_opt_set(enc->priv_data, "crf", "18", 0);
        if (name == "libvpx-vp9") {
            av_opt_set(enc->priv_data, "crf", "31", 0);
            av_opt_set(enc->priv_data, "row-mt", "1", 0);
            av_opt_set(enc->priv_data, "cpu-used", "4", 0);
            enc->bit_rate = 0;
        }
        if (codec->id == AV_CODEC_ID_MPEG4 || codec->id == AV_CODEC_ID_MJPEG) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            enc->global_quality = (codec->id == AV_CODEC_ID_MJPEG ? 2 : 3) * FF_QP2LAMBDA;
        }
        return;
    }
    if (av_opt_find(enc->priv_data, "crf", nullptr, 0, 0)) {
        if (av_opt_set(enc->priv_data, "crf", r.crf.c_str(), 0) < 0)
            usage_error("--crf: '" + r.crf + "' is not a crf value " + name + " takes");
        if (name == "libvpx-vp9" || name == "libvpx") enc->bit_rate = 0;
        return;
    }
    const QualityScale* scale = quality_scale(name);
    if (!scale) {
        const AVCodecDescriptor* desc = avcodec_descriptor_get(codec->id);
        if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS) && !(desc->props & AV_CODEC_PROP_LOSSY))
            usage_error("--crf: " + name + " is lossless and takes no --crf");
        usage_error("--crf: " + name + " has no crf and no quantizer sorv can set; leave --crf out");
    }
    int32_t q;
    if (!parse_int32(r.crf, &q) || q < scale->min || q > scale->max)
        usage_error("--crf: " + name + " has no crf; give its " + (scale->quantizer ? "quantizer (" : "quality (") +
                    std::to_string(scale->min) + " to " + std::to_string(scale->max) + ", " +
                    std::to_string(scale->quantizer ? scale->min : scale->max) + " best) instead of '" + r.crf + "'");
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = q * FF_QP2LAMBDA;
    if (scale->quantizer && q < enc->qmin) enc->qmin = q;
}

}  // namespace

void check_codec_choice(const EncoderRequest& r) {
    const AVCodec* c = find_codec(r);
    if (r.muxer && avformat_query_codec(r.muxer, c->id, FF_COMPLIANCE_NORMAL) == 0)
        usage_error("--codec: " + std::string(c->name) + " video cannot be stored in a ." +
                    (r.muxer->extensions ? std::string(r.muxer->extensions).substr(0, std::string(r.muxer->extensions).find(',')) : std::string(r.muxer->name)) +
                    " file; choose another codec or .mkv");
}

void encode_frame(AVCodecContext* enc, AVFrame* frame, AVPacket* pkt, const std::function<void(AVPacket*)>& write,
                  const std::string& target) {
    // Encoders on a fixed quantizer take it from each frame, not from the context.
    if (frame && (enc->flags & AV_CODEC_FLAG_QSCALE)) frame->quality = enc->global_quality;
    int r = avcodec_send_frame(enc, frame);
    if (r < 0) fail("cannot encode " + target + " (" + av_error(r) + ")");
    while ((r = avcodec_receive_packet(enc, pkt)) == 0) {
        write(pkt);
        av_packet_unref(pkt);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) fail("cannot encode " + target + " (" + av_error(r) + ")");
}

CodecContextPtr open_encoder(const EncoderRequest& r) {
    const AVCodec* codec = find_codec(r);
    CodecContextPtr enc(avcodec_alloc_context3(codec));
    if (!enc) throw std::bad_alloc();
    enc->width = r.width;
    enc->height = r.height;
    enc->pix_fmt = choose_format(codec, r);
    enc->sample_aspect_ratio = r.aspect;
    enc->field_order = r.field_order;
    enc->framerate = r.frame_rate;
    enc->time_base = keeps_time_base(codec->id) ? r.time_base : av_inv_q(r.frame_rate);

    ColorInfo c = r.color;
    const bool copy_tags = r.planar && !is_rgb_format(enc->pix_fmt) && c.matrix != AVCOL_SPC_RGB;
    if (copy_tags) {
        // Full-range formats (yuvj) say their range by their name alone.
        if (c.range == AVCOL_RANGE_UNSPECIFIED &&
            resolve_color(r.source_format, c.matrix, c.range, c.primaries, c.transfer, r.width, r.height).range ==
                AVCOL_RANGE_JPEG &&
            resolve_color(enc->pix_fmt, c.matrix, c.range, c.primaries, c.transfer, r.width, r.height).range !=
                AVCOL_RANGE_JPEG)
            c.range = AVCOL_RANGE_JPEG;
        enc->chroma_sample_location = c.chroma;
    } else if (is_rgb_format(enc->pix_fmt)) {
        c.matrix = AVCOL_SPC_RGB;
        c.range = AVCOL_RANGE_JPEG;
    } else {
        if (c.matrix == AVCOL_SPC_RGB || c.matrix == AVCOL_SPC_UNSPECIFIED) {
            c.matrix = default_matrix(r.width, r.height);
            c.range = AVCOL_RANGE_MPEG;
        }
        if (is_full_range_format(enc->pix_fmt)) c.range = AVCOL_RANGE_JPEG;
        if (c.range != AVCOL_RANGE_JPEG) c.range = AVCOL_RANGE_MPEG;
        // Grey is full range unless a video says otherwise (pictures have no limited range).
        if (is_gray_format(enc->pix_fmt))
            c.range = r.muxer && r.color.range == AVCOL_RANGE_MPEG ? AVCOL_RANGE_MPEG : AVCOL_RANGE_JPEG;
        else
            enc->chroma_sample_location = c.chroma;
    }
    enc->colorspace = c.matrix;
    enc->color_range = c.range;
    enc->color_primaries = c.primaries;
    enc->color_trc = c.transfer;
    enc->thread_count = 0;
    if (r.muxer && (r.muxer->flags & AVFMT_GLOBALHEADER)) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    set_quality(enc.get(), codec, r);

    const int e = avcodec_open2(enc.get(), codec, nullptr);
    if (e < 0)
        fail(r.target + ": cannot start the " + codec->name + " encoder for " + std::to_string(r.width) + "x" +
             std::to_string(r.height) + " frames (" + av_error(e) + ")");
    return enc;
}

}  // namespace sorv_cli
