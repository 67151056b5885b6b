// Encoding and muxing with libavcodec and libavformat.
#include "cli/media_writer.h"

#include <cstring>

#include "cli/failure.h"
#include "cli/media_reader.h"
#include "cli/stream_choice.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {

namespace {

// Only allocates the muxer context, bound to the temporary path. The file itself is opened later
// in write_header, and the target name is used for messages only.
AVFormatContext* new_output_context(const OutputFile& file, const OutputKind& kind) {
    AVFormatContext* oc = nullptr;
    const int r = avformat_alloc_output_context2(&oc, nullptr, kind.muxer, file.temp_path().c_str());
    if (r < 0 || !oc) fail("cannot prepare " + file.target() + " (" + av_error(r) + ")");
    return oc;
}

AVStream* new_stream(AVFormatContext* oc) {
    AVStream* s = avformat_new_stream(oc, nullptr);
    if (!s) throw std::bad_alloc();
    return s;
}

// Disposition and tags; a stream we encode drops the "encoder" tag, which
// names the input's encoder, not ours.
void copy_tags(const AVStream* in, AVStream* out, bool encoded) {
    out->disposition = in->disposition;
    av_dict_copy(&out->metadata, in->metadata, 0);
    // Setting a null value removes the key from the copied dictionary.
    if (encoded) av_dict_set(&out->metadata, "encoder", nullptr, 0);
}

// Stream side data (rotation of phone videos, HDR mastering data, ...).
void copy_side_data(const AVStream* in, AVStream* out) {
    // Each side-data entry is copied byte for byte into new storage that belongs to the output
    // stream.
    for (int i = 0; i < in->nb_side_data; ++i) {
        const AVPacketSideData& sd = in->side_data[i];
        uint8_t* dst = av_stream_new_side_data(out, sd.type, sd.size);
        if (!dst) throw std::bad_alloc();
        std::memcpy(dst, sd.data, sd.size);
    }
}

// What the frames are: the input video's format, colour, clock, aspect and
// field order, or raw frames at raw_rate.
EncoderRequest describe_frames(const MediaReader* reader, AVRational raw_rate) {
    // Raw frames get a time base of 1/rate, so consecutive frames step by 1: a rate of 30/1 gives
    // a 1/30 time base.
    EncoderRequest request{};
    if (!reader) {
        request.time_base = av_inv_q(raw_rate);
        request.frame_rate = raw_rate;
        return request;
    }
    const AVStream* vs = reader->video_stream();
    request.source_format = reader->pixel_format();
    request.planar = reader->planar();
    // Planar frames pass through in the source format, so their tags stay as stored. BGRA
    // conversion needs resolved colours.
    request.color = request.planar ? reader->color_tags() : reader->color();
    request.time_base = vs->time_base;
    request.frame_rate = reader->frame_rate();
    // The stream's aspect ratio is preferred; the codec parameters are used when its numerator is
    // 0.
    request.aspect = vs->sample_aspect_ratio.num ? vs->sample_aspect_ratio : vs->codecpar->sample_aspect_ratio;
    request.field_order = checked_enum(vs->codecpar->field_order, AV_FIELD_BB + 1, AV_FIELD_UNKNOWN);
    return request;
}

}  // namespace

// Builds the whole stream layout before any frame arrives. The encoder opens later, on the first
// frame, because its size comes from that frame.
MediaWriter::MediaWriter(OutputFile& file, const OutputKind& kind, const std::string& codec, const std::string& crf,
                         const MediaReader* reader, AVRational raw_rate, AudioMode audio)
    : file_(file), reader_(reader), oc_(new_output_context(file, kind)) {
    request_encoder(kind, codec, crf, raw_rate);
    // The video stream first, then the input's other streams in its order.
    add_video_stream();
    if (reader) {
        av_dict_copy(&oc_->metadata, reader->format()->metadata, 0);  // the file's tags (title, ...)
        add_input_streams(kind, audio);
    }
    packet_.reset(av_packet_alloc());
    if (!packet_) throw std::bad_alloc();
}

void MediaWriter::request_encoder(const OutputKind& kind, const std::string& codec, const std::string& crf,
                                  AVRational raw_rate) {
    request_ = describe_frames(reader_, raw_rate);
    request_.target = file_.target();
    request_.default_codec = kind.codec;
    request_.codec = codec;
    request_.crf = crf;
    request_.muxer = oc_->oformat;
    check_codec_choice(request_);
}

void MediaWriter::add_video_stream() {
    // Created first so it has index 0, which encode and open_encoder_for use directly. Without a
    // reader it carries no tags.
    AVStream* video = new_stream(oc_.get());
    if (!reader_) return;
    copy_tags(reader_->video_stream(), video, true);
    copy_side_data(reader_->video_stream(), video);
}

void MediaWriter::add_input_streams(const OutputKind& kind, AudioMode audio) {
    const AVFormatContext* ic = reader_->format();
    // out_index_ maps each input stream index to its output index, or -1 for left out. It covers
    // every input stream so write_copied can index it by a packet's stream_index.
    out_index_.assign(ic->nb_streams, -1);
    for (int i : reader_->copied_streams()) {
        const AVStream* in = ic->streams[i];
        switch (choose_stream(in, oc_->oformat, kind, audio, reader_->path())) {
        case StreamChoice::leave_out:
            break;
        case StreamChoice::copy:
            add_copied_stream(i, in);
            break;
        case StreamChoice::encode:
            add_encoded_sound(i, in);
            break;
        }
    }
}

void MediaWriter::add_copied_stream(int index, const AVStream* in) {
    AVStream* out = new_stream(oc_.get());
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    // A zero tag lets the output muxer choose its own; the input container's tag may not be valid
    // in the output format.
    out->codecpar->codec_tag = 0;
    out->time_base = in->time_base;
    copy_tags(in, out, false);
    copy_side_data(in, out);
    out_index_[index] = out->index;
}

void MediaWriter::add_encoded_sound(int index, const AVStream* in) {
    AVStream* out = new_stream(oc_.get());
    // transcoders_ is indexed by input stream like out_index_. Resizing again leaves earlier
    // entries in place because the size does not change.
    transcoders_.resize(out_index_.size());
    transcoders_[index] = std::make_unique<AudioTranscoder>(in, out, oc_->oformat, file_.target());
    copy_tags(in, out, true);
    out_index_[index] = out->index;
}

// The file is closed only if the muxer opened one. This works whether or not write_header ran.
void MediaWriter::OutputCloser::operator()(AVFormatContext* oc) const {
    if (oc->pb && !(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
    avformat_free_context(oc);
}

// Also turns an error latched in the output I/O context into a failure when the call itself
// succeeded, such as a failed flush of buffered bytes.
void MediaWriter::check_io(int r, const char* what) {
    if (r >= 0 && oc_->pb && oc_->pb->error < 0) r = oc_->pb->error;
    if (r < 0) fail("cannot write " + file_.target() + " (" + what + ": " + av_error(r) + ")");
}

// Runs on the first frame: fixes the size, opens the encoder and chooses the pixel path. BGRA goes
// through FromBgra. Planar frames are converted only when the encoder rejects the source format,
// and that case leaves a note for the summary. Stream 0 gets the encoder's parameters before the
// header is written.
void MediaWriter::open_encoder_for(const Item& first) {
    request_.width = first.width;
    request_.height = first.height;
    enc_ = open_encoder(request_);
    const ColorInfo out{enc_->colorspace, enc_->color_range, enc_->color_primaries, enc_->color_trc,
                        enc_->chroma_sample_location};
    if (!request_.planar) {
        from_bgra_ = std::make_unique<FromBgra>(first.width, first.height, enc_->pix_fmt, out);
    } else if (enc_->pix_fmt != request_.source_format) {
        const ColorInfo& in = request_.color;
        from_planar_ = std::make_unique<FormatConvert>(
            first.width, first.height, request_.source_format, enc_->pix_fmt,
            resolve_color(request_.source_format, in.matrix, in.range, in.primaries, in.transfer, first.width,
                          first.height),
            resolve_color(enc_->pix_fmt, out.matrix, out.range, out.primaries, out.transfer, first.width,
                          first.height));
        const char* from = av_get_pix_fmt_name(request_.source_format);
        const char* to = av_get_pix_fmt_name(enc_->pix_fmt);
        format_note_ = std::string("video written as ") + (to ? to : "?") + ", the nearest to " +
                       (from ? from : "?") + " the " + enc_->codec->name + " encoder takes";
    }
    AVStream* video = oc_->streams[0];
    avcodec_parameters_from_context(video->codecpar, enc_.get());
    // The muxer may replace this time base in write_header, which is why encode rescales every
    // packet.
    video->time_base = enc_->time_base;
    video->avg_frame_rate = request_.frame_rate;
    video->r_frame_rate = request_.frame_rate;
    video->sample_aspect_ratio = enc_->sample_aspect_ratio;
}

void MediaWriter::write_header() {
    if (!(oc_->oformat->flags & AVFMT_NOFILE)) {
        const std::string url = "file:" + file_.temp_path();
        int r;
        {
            FileCreation creating;  // avio_open creates the file if a signal removed it
            r = avio_open(&oc_->pb, url.c_str(), AVIO_FLAG_WRITE);
        }
        if (r < 0) fail("cannot write " + file_.target() + " (" + av_error(r) + ")");
    }
    const int r = avformat_write_header(oc_.get(), nullptr);
    if (r < 0) fail("cannot start " + file_.target() + " (" + av_error(r) + ")");
    header_written_ = true;
    // Copied packets read before the first frame were held until now because the muxer takes none
    // before its header; they go out in arrival order.
    for (PacketPtr& p : held_) write_copied(p.get());
    held_.clear();
}

void MediaWriter::write_copied(AVPacket* pkt) {
    const int in = pkt->stream_index;
    // Packets of streams with no output are dropped.
    if (in < 0 || in >= static_cast<int>(out_index_.size()) || out_index_[in] < 0) return;
    if (in < static_cast<int>(transcoders_.size()) && transcoders_[in]) {
        AudioTranscoder& t = *transcoders_[in];
        t.send(pkt, [&](AVPacket* encoded) { write_encoded_sound(t, out_index_[in], encoded); });
        return;
    }
    // Rescaled from the input stream's clock to the output's. pos is cleared because it is a byte
    // position in the input file.
    av_packet_rescale_ts(pkt, reader_->format()->streams[in]->time_base, oc_->streams[out_index_[in]]->time_base);
    pkt->stream_index = out_index_[in];
    pkt->pos = -1;
    check_io(av_interleaved_write_frame(oc_.get(), pkt), "audio or subtitles");
}

// Passing nullptr drains the encoder, as finish does. Every packet goes to stream 0.
void MediaWriter::encode(AVFrame* frame) {
    encode_frame(enc_.get(), frame, packet_.get(), [&](AVPacket* pkt) {
        pkt->stream_index = 0;
        av_packet_rescale_ts(pkt, enc_->time_base, oc_->streams[0]->time_base);
        check_io(av_interleaved_write_frame(oc_.get(), pkt), "video");
    }, file_.target());
}

void MediaWriter::prepare(Item* item) {
    if (!enc_) open_encoder_for(*item);
    if (!request_.planar) {
        item->encoded = from_bgra_->convert(item->pixels.data());
        return;
    }
    // When the encoder takes the source format, the decoded frame itself is handed on without a
    // copy.
    item->encoded = from_planar_ ? from_planar_->convert(item->decoded.get()) : std::move(item->decoded);
    item->decoded.reset();
    AVFrame* f = item->encoded.get();
    // The encoder chooses its own frame types; the tags are the stream's.
    f->pict_type = AV_PICTURE_TYPE_NONE;
    // Every frame carries the encoder's colour tags, so frames match the stream header.
    f->colorspace = enc_->colorspace;
    f->color_range = enc_->color_range;
    f->color_primaries = enc_->color_primaries;
    f->color_trc = enc_->color_trc;
    f->chroma_location = enc_->chroma_sample_location;
}

void MediaWriter::write(Item& item) {
    // Items that are not frames carry packets of copied streams.
    if (!item.is_frame()) {
        if (header_written_)
            write_copied(item.packet.get());
        else
            held_.push_back(std::move(item.packet));
        return;
    }
    // The header depends on stream 0's parameters, which prepare sets when the encoder opens on
    // the first frame.
    if (!header_written_) write_header();
    AVFrame* frame = item.encoded.get();
    // Item pts 3003 at 1/30000 becomes 3.003, which rounds to 3, on a 1/30 encoder clock.
    int64_t pts = av_rescale_q(item.pts, request_.time_base, enc_->time_base);
    // Codecs on a 1/frame-rate clock need strictly rising timestamps.
    if (last_pts_ != INT64_MIN && pts <= last_pts_) pts = last_pts_ + 1;
    last_pts_ = pts;
    frame->pts = pts;
    frame->sample_aspect_ratio = enc_->sample_aspect_ratio;
    encode(frame);
    item.encoded.reset();
}

void MediaWriter::write_encoded_sound(const AudioTranscoder& t, int out, AVPacket* pkt) {
    av_packet_rescale_ts(pkt, t.time_base(), oc_->streams[out]->time_base);
    pkt->stream_index = out;
    check_io(av_interleaved_write_frame(oc_.get(), pkt), "audio");
}

// With no frames the header was never written, so the run fails. Otherwise the video encoder is
// drained, then each audio transcoder in input order, then the trailer and the close are each
// checked, so a failed close is reported.
void MediaWriter::finish() {
    if (!header_written_) fail("no frames to write to " + file_.target());
    encode(nullptr);
    for (size_t i = 0; i < transcoders_.size(); ++i)
        if (transcoders_[i]) {
            AudioTranscoder& t = *transcoders_[i];
            t.flush([&](AVPacket* encoded) { write_encoded_sound(t, out_index_[i], encoded); });
        }
    check_io(av_write_trailer(oc_.get()), "closing");
    if (oc_->pb && !(oc_->oformat->flags & AVFMT_NOFILE)) check_io(avio_closep(&oc_->pb), "closing");
}

// The format note comes first, separated by "; " from the list of encoded sound streams joined by
// ", ". Either part may be absent.
std::string MediaWriter::note() const {
    std::string s;
    for (const std::unique_ptr<AudioTranscoder>& t : transcoders_)
        if (t) s += (s.empty() ? "sound encoded: " : ", ") + t->description();
    if (format_note_.empty()) return s;
    return s.empty() ? format_note_ : format_note_ + "; " + s;
}

}  // namespace sorv_cli
