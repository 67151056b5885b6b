// Decoding, resampling and encoding one sound stream.
#include "cli/audio_transcoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "cli/encoder_setup.h"
#include "cli/failure.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace sorv_cli {

namespace {

// The encoder's sample format: the decoder's where the encoder takes it.
AVSampleFormat choose_sample_format(const AVCodec* codec, AVSampleFormat decoded) {
    // A codec with no list takes any sample format, so the decoder's is kept.
    if (!codec->sample_fmts) return decoded;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == decoded) return decoded;
    // Prefer float (no loss of range), else the first the encoder lists.
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) return *f;
    // Neither the decoder's format nor a float one is listed: the encoder's first format.
    return codec->sample_fmts[0];
}

// The input's rate where the encoder takes it, else the lowest it takes at or
// above it (Opus: 48 kHz for 44.1 kHz sound), else its highest.
int choose_sample_rate(const AVCodec* codec, int rate) {
    // No list means any rate. For example, 44100 against {8000, 16000, 48000} gives 48000, and
    // 96000 against {8000, 16000} leaves `above` at INT_MAX and gives 16000.
    if (!codec->supported_samplerates) return rate;
    int above = INT_MAX, highest = 0;
    // The rate list ends at a zero entry.
    for (const int* r = codec->supported_samplerates; *r; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && *r < above) above = *r;
        if (*r > highest) highest = *r;
    }
    return above != INT_MAX ? above : highest;
}

// The input's layout where the encoder takes it, else the encoder's layout
// with the same number of channels, else stereo, else its first.
void choose_layout(const AVCodec* codec, const AVChannelLayout& in, AVChannelLayout* out) {
    // A codec with no layout list takes the input's layout as it is.
    if (!codec->ch_layouts) {
        av_channel_layout_copy(out, &in);
        return;
    }
    const AVChannelLayout* same_count = nullptr;
    const AVChannelLayout* stereo = nullptr;
    const AVChannelLayout stereo_layout = AV_CHANNEL_LAYOUT_STEREO;
    // The layout list ends at an entry with no channels; the first same-count and stereo entries
    // are remembered while searching for an exact match.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
        if (av_channel_layout_compare(l, &in) == 0) {
            av_channel_layout_copy(out, l);
            return;
        }
        if (!same_count && l->nb_channels == in.nb_channels) same_count = l;
        if (!stereo && av_channel_layout_compare(l, &stereo_layout) == 0) stereo = l;
    }
    // For example, 5.1 sound for an encoder listing only mono and stereo finds no six-channel
    // layout and gets stereo.
    av_channel_layout_copy(out, same_count ? same_count : stereo ? stereo : codec->ch_layouts);
}

// The codecs MPEG-TS carries as audio streams.
bool is_ts_audio(AVCodecID id) {
    // Used by can_store_audio only when avformat_query_codec cannot tell whether an MPEG-TS file
    // takes the codec.
    switch (id) {
        case AV_CODEC_ID_MP2:
        case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_AAC_LATM:
        case AV_CODEC_ID_AC3:
        case AV_CODEC_ID_EAC3:
        case AV_CODEC_ID_DTS:
        case AV_CODEC_ID_OPUS:
        case AV_CODEC_ID_S302M: return true;
        default: return false;
    }
}

// A header written to memory for one stream of these parameters; false when
// the muxer refuses it. Its messages are not shown.
bool header_takes(const AVOutputFormat* muxer, const AVCodecParameters* par) {
    // A throwaway output context writes its header into a growing memory buffer, so nothing
    // reaches a file.
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, muxer, nullptr, nullptr) < 0 || !oc) throw std::bad_alloc();
    oc->strict_std_compliance = FF_COMPLIANCE_NORMAL;
    bool ok = false;
    AVStream* s = avformat_new_stream(oc, nullptr);
    if (s && avcodec_parameters_copy(s->codecpar, par) >= 0 && avio_open_dyn_buf(&oc->pb) >= 0) {
        // A zero tag lets the muxer choose its own tag rather than keep the source container's.
        s->codecpar->codec_tag = 0;
        // One tick per sample, or 1/90000 when the parameters carry no rate.
        s->time_base = AVRational{1, par->sample_rate > 0 ? par->sample_rate : 90000};
        ok = avformat_write_header(oc, nullptr) >= 0;
        // After a header that succeeded, the trailer lets the muxer finish and release its state
        // before the context is freed.
        if (ok) av_write_trailer(oc);
        uint8_t* bytes = nullptr;
        // The memory buffer is closed and freed, and the context's pointer cleared so it no longer
        // points at it.
        avio_close_dyn_buf(oc->pb, &bytes);
        av_free(bytes);
        oc->pb = nullptr;
    }
    avformat_free_context(oc);
    return ok;
}

}  // namespace

// avformat_query_codec answers 1 (stored), 0 (refused) or a negative error (unknown). An unknown
// answer falls back to the MPEG-TS list, or for other muxers to whether the codec is the muxer's
// default audio codec. Any codec that passes this still has to survive a real header written to
// memory.
bool can_store_audio(const AVOutputFormat* muxer, const AVCodecParameters* par) {
    const int listed = avformat_query_codec(muxer, par->codec_id, FF_COMPLIANCE_NORMAL);
    if (listed == 0) return false;
    if (listed < 0 && !(std::strcmp(muxer->name, "mpegts") == 0 ? is_ts_audio(par->codec_id)
                                                                 : par->codec_id == muxer->audio_codec))
        return false;
    return header_takes(muxer, par);
}

// Deleters for the resampler and queue pointers, so each is freed when its owner is.
void AudioTranscoder::SwrCloser::operator()(SwrContext* s) const { swr_free(&s); }
void AudioTranscoder::FifoCloser::operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }

// Opens the decoder from the input stream's parameters, then the muxer's default audio encoder
// with a layout, rate and sample format it takes. It then copies the encoder's parameters to the
// output stream and sets up a resampler from the decoder's sound to the encoder's, followed by a
// sample queue that evens frames out to the encoder's frame size.
AudioTranscoder::AudioTranscoder(const AVStream* in, AVStream* out, const AVOutputFormat* muxer,
                                 const std::string& target)
    : target_(target) {
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder) fail(std::string("no decoder for the ") + avcodec_get_name(in->codecpar->codec_id) + " sound");
    dec_.reset(avcodec_alloc_context3(decoder));
    if (!dec_) throw std::bad_alloc();
    avcodec_parameters_to_context(dec_.get(), in->codecpar);
    // send rescales the first decoded timestamp from this time base to the encoder's.
    dec_->pkt_timebase = in->time_base;
    int r = avcodec_open2(dec_.get(), decoder, nullptr);
    if (r < 0) fail(std::string("cannot start the ") + decoder->name + " decoder (" + av_error(r) + ")");

    // The container's usual encoder; avcodec_find_encoder passes over experimental ones.
    const AVCodec* encoder = muxer->audio_codec != AV_CODEC_ID_NONE ? avcodec_find_encoder(muxer->audio_codec) : nullptr;
    if (!encoder)
        fail(target + ": no encoder in this FFmpeg build for the " + avcodec_get_name(muxer->audio_codec) +
             " sound a ." + muxer->name + " file takes; write to .mkv, or leave the sound out with --audio none");
    enc_.reset(avcodec_alloc_context3(encoder));
    if (!enc_) throw std::bad_alloc();
    // An unspecified order is replaced by the default layout for the channel count, so
    // choose_layout can compare it and the resampler gets a real layout.
    if (dec_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        // Channels without a layout: the usual one for their number.
        const int n = dec_->ch_layout.nb_channels;
        av_channel_layout_uninit(&dec_->ch_layout);
        av_channel_layout_default(&dec_->ch_layout, n);
    }
    choose_layout(encoder, dec_->ch_layout, &enc_->ch_layout);
    enc_->sample_rate = choose_sample_rate(encoder, dec_->sample_rate);
    enc_->sample_fmt = choose_sample_format(encoder, dec_->sample_fmt);
    enc_->time_base = AVRational{1, enc_->sample_rate};
    // Muxers that want codec setup data in the file header get it from the encoder rather than in
    // each packet.
    if (muxer->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(enc_.get(), encoder, nullptr);
    if (r < 0)
        fail(target + ": cannot start the " + encoder->name + " encoder for the sound (" + av_error(r) +
             "); leave it out with --audio none");
    // Copied only after the encoder is open, so the stream's parameters include what opening set,
    // such as its setup data.
    r = avcodec_parameters_from_context(out->codecpar, enc_.get());
    if (r < 0) throw std::bad_alloc();
    out->time_base = enc_->time_base;
    // Zero means the encoder takes any number of samples per frame; encode_ready then sends
    // whatever is queued.
    frame_size_ = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : enc_->frame_size;

    SwrContext* swr = nullptr;
    // Output settings come first (the encoder's), then input (the decoder's).
    r = swr_alloc_set_opts2(&swr, &enc_->ch_layout, enc_->sample_fmt, enc_->sample_rate, &dec_->ch_layout,
                            dec_->sample_fmt, dec_->sample_rate, 0, nullptr);
    swr_.reset(swr);
    if (r < 0 || swr_init(swr_.get()) < 0) fail(target + ": cannot convert the sound for the " + encoder->name + " encoder");
    // The queue holds samples in the encoder's format; its 4096-sample start grows in send as
    // needed.
    fifo_.reset(av_audio_fifo_alloc(enc_->sample_fmt, enc_->ch_layout.nb_channels, 4096));
    decoded_.reset(av_frame_alloc());
    chunk_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!fifo_ || !decoded_ || !chunk_ || !packet_) throw std::bad_alloc();
}

AudioTranscoder::~AudioTranscoder() = default;

AVRational AudioTranscoder::time_base() const { return enc_->time_base; }

std::string AudioTranscoder::description() const {
    return std::string(avcodec_get_name(dec_->codec_id)) + " to " + enc_->codec->name;
}

// A null packet drains the decoder; flush sends one.
void AudioTranscoder::send(const AVPacket* pkt, const Write& write) {
    int r = avcodec_send_packet(dec_.get(), pkt);
    // A damaged sound packet is skipped, as a player would; the video decides the run.
    if (r < 0 && r != AVERROR_EOF && r != AVERROR_INVALIDDATA)
        fail("cannot decode the sound for " + target_ + " (" + av_error(r) + ")");
    while ((r = avcodec_receive_frame(dec_.get(), decoded_.get())) == 0) {
        // Only the first decoded frame's timestamp is used; later ones follow from the sample
        // count. For example, 90000 in 1/90000 becomes 48000 at 1/48000.
        if (next_pts_ == AV_NOPTS_VALUE) {
            const int64_t pts = decoded_->best_effort_timestamp;
            next_pts_ = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, dec_->pkt_timebase, enc_->time_base);
        }
        // Resampled into the queue; what the resampler holds back comes with the next call.
        const int room = swr_get_out_samples(swr_.get(), decoded_->nb_samples);
        if (room < 0) fail("cannot convert the sound for " + target_);
        if (av_audio_fifo_realloc(fifo_.get(), av_audio_fifo_size(fifo_.get()) + room) < 0) throw std::bad_alloc();
        AvFramePtr converted(av_frame_alloc());
        if (!converted) throw std::bad_alloc();
        converted->format = enc_->sample_fmt;
        converted->nb_samples = room;
        av_channel_layout_copy(&converted->ch_layout, &enc_->ch_layout);
        // With no room no buffer is made, and the conversion writes nothing.
        if (room > 0 && av_frame_get_buffer(converted.get(), 0) < 0) throw std::bad_alloc();
        const int n = swr_convert(swr_.get(), converted->data, room, const_cast<const uint8_t**>(decoded_->extended_data),
                                  decoded_->nb_samples);
        // Unreferenced so the next receive can reuse the frame.
        av_frame_unref(decoded_.get());
        if (n < 0) fail("cannot convert the sound for " + target_);
        if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->data), n) < n)
            throw std::bad_alloc();
        // Not the last call: only full encoder frames are taken from the queue.
        encode_ready(false, write);
    }
    // The loop stops on EAGAIN (the decoder wants more input) or EOF (drained); damaged data is
    // passed over as above.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF && r != AVERROR_INVALIDDATA)
        fail("cannot decode the sound for " + target_ + " (" + av_error(r) + ")");
}

// Takes frames of frame_size_ from the queue while enough is queued; with `last`, the remainder
// goes too. For example, frame size 1024 with 2500 queued gives two frames and leaves 452. On the
// last call those 452 go as a short frame, or padded with silence to 1024.
void AudioTranscoder::encode_ready(bool last, const Write& write) {
    for (;;) {
        const int queued = av_audio_fifo_size(fifo_.get());
        int n = frame_size_ > 0 ? frame_size_ : queued;
        if (queued == 0 || (queued < n && !last)) return;
        av_frame_unref(chunk_.get());
        chunk_->format = enc_->sample_fmt;
        chunk_->sample_rate = enc_->sample_rate;
        av_channel_layout_copy(&chunk_->ch_layout, &enc_->ch_layout);
        // The last frame may be short where the encoder allows it; else it is padded with silence.
        const bool short_last = queued < n;
        if (short_last && (enc_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) n = queued;
        chunk_->nb_samples = n;
        if (av_frame_get_buffer(chunk_.get(), 0) < 0) throw std::bad_alloc();
        const int got = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(chunk_->data), std::min(n, queued));
        if (got < n)
            av_samples_set_silence(chunk_->data, got, n - got, enc_->ch_layout.nb_channels, enc_->sample_fmt);
        // With a time base of one sample, the timestamp is a sample count; it advances by n,
        // padding included.
        chunk_->pts = next_pts_;
        next_pts_ += n;
        encode(chunk_.get(), write);
    }
}

void AudioTranscoder::encode(AVFrame* frame, const Write& write) {
    encode_frame(enc_.get(), frame, packet_.get(), write, "the sound for " + target_);
}

// Drains each stage into the next, in order: the decoder, then the resampler, then the queue, and
// last the encoder through a null frame. Draining a later stage first would lose the earlier
// stages' leftovers.
void AudioTranscoder::flush(const Write& write) {
    send(nullptr, write);
    // What the resampler still holds.
    const int room = swr_get_out_samples(swr_.get(), 0);
    if (room > 0) {
        AvFramePtr rest(av_frame_alloc());
        if (!rest) throw std::bad_alloc();
        rest->format = enc_->sample_fmt;
        rest->nb_samples = room;
        av_channel_layout_copy(&rest->ch_layout, &enc_->ch_layout);
        if (av_frame_get_buffer(rest.get(), 0) < 0) throw std::bad_alloc();
        // Null input makes the resampler give out only what it holds back.
        const int n = swr_convert(swr_.get(), rest->data, room, nullptr, 0);
        if (n > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(rest->data), n) < n)
            throw std::bad_alloc();
    }
    // When no frame was ever decoded, whatever is still encoded starts at timestamp zero.
    if (next_pts_ == AV_NOPTS_VALUE) next_pts_ = 0;
    encode_ready(true, write);
    encode(nullptr, write);
}

}  // namespace sorv_cli
