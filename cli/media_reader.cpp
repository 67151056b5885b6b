// Reading pictures and video with libavformat and libavcodec.
#include "cli/media_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/failure.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {

namespace {

int64_t to_us(int64_t ts, AVRational tb) { return av_rescale_q(ts, tb, AVRational{1, AV_TIME_BASE}); }

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Checks the path with stat and access before libavformat sees it, so the message names the actual
// problem: missing, a folder, unreadable or empty. The zero-size check applies only to regular
// files, so a pipe or device that reports size 0 still gets through to the demuxer.
void check_readable(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) fail(path + ": no such file");
        fail("cannot open " + path + ": " + std::strerror(errno));
    }
    if (S_ISDIR(st.st_mode)) fail(path + " is a folder, not a picture or video file");
    if (access(path.c_str(), R_OK) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISREG(st.st_mode) && st.st_size == 0) fail(path + " is empty (0 bytes)");
}

}  // namespace

// Steps run in a fixed order: check the file, open the demuxer, probe the streams, pick the video
// stream and open its decoder, sort the other streams, estimate the frame count, then seek for
// --start. Every failure goes through fail with the path in the message.
MediaReader::MediaReader(const std::string& path, const Window& window) : path_(path), window_(window) {
    check_readable(path);
    // "file:" keeps names with a colon from being taken for a protocol.
    const std::string url = "file:" + path;
    AVFormatContext* fc = nullptr;
    // The context is handed to fc_ only after a successful open, so InputCloser never runs on a
    // context that failed to open.
    int r = avformat_open_input(&fc, url.c_str(), nullptr, nullptr);
    if (r < 0) fail(path + ": not a picture or video sorv can read (" + av_error(r) + ")");
    fc_.reset(fc);
    // Probing fills in codec parameters, durations and rates that headers may lack; the frame-rate
    // guess and frame estimates below depend on it.
    r = avformat_find_stream_info(fc_.get(), nullptr);
    if (r < 0) fail(path + ": cannot find its streams (" + av_error(r) + "); the file may be damaged");

    const AVCodec* codec = nullptr;
    // A negative result is an AVERROR code. The next two lines separate "no video stream at all"
    // from "a stream with no usable decoder".
    video_index_ = av_find_best_stream(fc_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (video_index_ == AVERROR_STREAM_NOT_FOUND) fail(path + " has no picture or video stream");
    if (video_index_ < 0 || !codec) fail(path + ": its video codec is not supported (" + av_error(video_index_) + ")");
    AVStream* vs = fc_->streams[video_index_];
    decoder_.reset(avcodec_alloc_context3(codec));
    if (!decoder_) throw std::bad_alloc();
    // Stream parameters (size, format, extradata) let the decoder start. pkt_timebase puts
    // best_effort_timestamp in the stream's time base, which take_frame assumes when it converts
    // pts with vs->time_base.
    avcodec_parameters_to_context(decoder_.get(), vs->codecpar);
    decoder_->pkt_timebase = vs->time_base;
    decoder_->thread_count = 0;  // the decoder's own choice
    r = avcodec_open2(decoder_.get(), codec, nullptr);
    if (r < 0) fail(path + ": cannot start the " + codec->name + " decoder (" + av_error(r) + ")");

    const std::string name = fc_->iformat->name;
    // Pictures are recognised by demuxer name: image pipe demuxers end in "_pipe", and image2
    // reads still-image files. is_image_ later forces an expected count of 1 and skips the
    // duration check in check_complete.
    is_image_ = ends_with(name, "_pipe") || name == "image2";
    const AVRational rate = av_guess_frame_rate(fc_.get(), vs, nullptr);
    // A zero or negative guess keeps the default 25/1, so frame_rate_ is always safe to invert in
    // the estimates below and in take_frame.
    if (rate.num > 0 && rate.den > 0) frame_rate_ = rate;

    for (unsigned i = 0; i < fc_->nb_streams; ++i) {
        const AVStream* s = fc_->streams[i];
        const AVMediaType type = s->codecpar->codec_type;
        // Audio and subtitle streams are queued for copying. Any other non-video stream, such as
        // data or attachments, is discarded so av_read_frame skips its packets.
        if (static_cast<int>(i) != video_index_ && (type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_SUBTITLE))
            copied_.push_back(static_cast<int>(i));
        else if (static_cast<int>(i) != video_index_)
            fc_->streams[i]->discard = AVDISCARD_ALL;
    }

    // Frames to expect, for the progress line.
    if (vs->nb_frames > 0) {
        // A declared count is used as it stands. Otherwise the count is derived from duration and
        // rate: 10 s at 30/1 is 10000000 µs rescaled to 1/30 units, which gives 300 frames.
        expected_frames_ = vs->nb_frames;
    } else {
        // The stream's own duration comes first. The container's duration is the fallback and is
        // already in microseconds.
        const int64_t duration_us = vs->duration != AV_NOPTS_VALUE ? to_us(vs->duration, vs->time_base) : fc_->duration;
        if (duration_us > 0) expected_frames_ = av_rescale_q(duration_us, AVRational{1, AV_TIME_BASE}, av_inv_q(frame_rate_));
    }
    if (is_image_) expected_frames_ = 1;

    // Any --start, including 0, sets offset_us_ to the absolute start point. Output timestamps
    // then begin near zero even when the file's clock does not.
    if (window_.start_us >= 0) {
        const int64_t file_start = start_us();
        offset_us_ = file_start + window_.start_us;
        if (window_.start_us > 0) {
            // To the key frame at or before the start; frames before it are decoded and dropped.
            avformat_seek_file(fc_.get(), -1, INT64_MIN, offset_us_, offset_us_, 0);
            // The frames skipped by --start are subtracted from the estimate: 300 frames with
            // --start 4 s at 30/1 leaves 300 − 120 = 180. A result below 1 becomes -1 (unknown)
            // rather than zero or negative.
            if (expected_frames_ > 0)
                expected_frames_ -= av_rescale_q(window_.start_us, AVRational{1, AV_TIME_BASE}, av_inv_q(frame_rate_));
            if (expected_frames_ < 1) expected_frames_ = -1;
        }
    }
    // --frames caps the estimate, and an unknown estimate takes the cap: an estimate of 180 with
    // --frames 50 gives 50.
    if (window_.frames > 0 && (expected_frames_ < 0 || expected_frames_ > window_.frames)) expected_frames_ = window_.frames;

    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) throw std::bad_alloc();
}

int64_t MediaReader::start_us() const {
    const AVStream* vs = video_stream();
    // The stream start is converted from its time base. The container's start_time is already in
    // microseconds.
    if (vs->start_time != AV_NOPTS_VALUE) return to_us(vs->start_time, vs->time_base);
    return fc_->start_time != AV_NOPTS_VALUE ? fc_->start_time : 0;
}

// Fills unspecified tags from the decoder's actual pixel format and frame size through
// resolve_color. The chroma location is then put back exactly as tagged.
ColorInfo MediaReader::color() const {
    const AVCodecParameters* p = video_stream()->codecpar;
    const ColorInfo fields = color_fields(p);
    ColorInfo c = resolve_color(decoder_->pix_fmt, fields.matrix, fields.range, fields.primaries, fields.transfer,
                                p->width, p->height);
    c.chroma = fields.chroma;
    return c;
}

ColorInfo MediaReader::color_tags() const { return color_fields(video_stream()->codecpar); }

// Filters non-video packets. A packet with neither pts nor dts cannot be placed in time, so it is
// kept only with no --start window and before the --frames limit. Timed packets are kept from
// offset_us_ (when --start > 0) up to, but not including, end_us_. end_us_ stays INT64_MAX until
// take_frame reaches the limit.
bool MediaReader::keep_packet(const AVPacket* pkt) const {
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE) return window_.start_us < 0 && !limit_reached_;
    const int64_t us = to_us(ts, fc_->streams[pkt->stream_index]->time_base);
    if (window_.start_us > 0 && us < offset_us_) return false;
    return us < end_us_;
}

// Handles one frame that the decoder returned. It advances the timing state, drops frames before
// --start, rejects damaged or resized frames, then moves the frame into item. It returns false
// when the frame was dropped, so read keeps looping.
bool MediaReader::take_frame(Item* item) {
    AVFrame* f = frame_.get();
    const AVStream* vs = video_stream();
    ++decoded_;
    int64_t pts = f->best_effort_timestamp;
    // A frame without a timestamp continues from where the previous frame was predicted to end, or
    // starts at 0 if it is the first.
    if (pts == AV_NOPTS_VALUE) pts = next_pts_ != AV_NOPTS_VALUE ? next_pts_ : 0;
    // The step is the packet duration, else one frame period in stream units with a minimum of 1:
    // 30/1 fps in a 1/90000 time base gives 3000.
    const int64_t step = f->pkt_duration > 0 ? f->pkt_duration
                                         : std::max<int64_t>(1, av_rescale_q(1, av_inv_q(frame_rate_), vs->time_base));
    next_pts_ = pts + step;
    frame_step_us_ = to_us(step, vs->time_base);
    // Frames between the key frame the seek reached and the start point only prime the decoder.
    // They are dropped here but still counted in decoded_ and next_pts_.
    if (window_.start_us > 0 && to_us(pts, vs->time_base) < offset_us_) {
        av_frame_unref(f);
        return false;
    }
    const int64_t number = frames_out_ + 1;
    if (f->decode_error_flags != 0 || (f->flags & AV_FRAME_FLAG_CORRUPT))
        fail(path_ + ": frame " + std::to_string(number) + " is damaged (the decoder found errors in it)");
    // The first kept frame fixes the size for the whole run. The area is checked in 64 bits so
    // width × height fits in an int for later buffers.
    if (frames_out_ == 0) {
        first_width_ = f->width;
        first_height_ = f->height;
        if (int64_t{f->width} * f->height > INT32_MAX) fail(path_ + ": frames of " + std::to_string(f->width) + "x" +
                                                            std::to_string(f->height) + " are too large for sorv");
    } else if (f->width != first_width_ || f->height != first_height_) {
        fail(path_ + ": frame " + std::to_string(number) + " is " + std::to_string(f->width) + "x" +
             std::to_string(f->height) + " but the frames before it are " + std::to_string(first_width_) + "x" +
             std::to_string(first_height_) + "; sorv cannot follow a change of size within a video "
             "(cut the file where the size changes and filter the parts separately)");
    }
    item->width = f->width;
    item->height = f->height;
    const int64_t file_start = start_us();
    // Seconds from the video start: pts 93000 at 1/90000 is 1033333 µs, and with a 1 s start that
    // gives 0.0333 s.
    item->seconds = (to_us(pts, vs->time_base) - file_start) / 1e6;
    // Output pts are shifted by the start offset in the stream's units: an offset of 5 s at
    // 1/90000 subtracts 450000.
    item->pts = pts - av_rescale_q(offset_us_, AVRational{1, AV_TIME_BASE}, vs->time_base);
    item->index = frames_out_++;
    item->decoded.reset(av_frame_alloc());
    if (!item->decoded) throw std::bad_alloc();
    // Moving the reference leaves frame_ empty and ready for the next avcodec_receive_frame.
    av_frame_move_ref(item->decoded.get(), f);
    // Reaching --frames ends decoding through frames_done_. end_us_ is set to the end of this last
    // frame, so copied streams keep flowing up to that point.
    if (window_.frames > 0 && frames_out_ >= window_.frames) {
        frames_done_ = limit_reached_ = true;
        end_us_ = to_us(next_pts_, vs->time_base);
    }
    return true;
}

// Packet items have no decoded frame and pass untouched. In planar mode the frame is only checked
// against the first frame's format. Otherwise it is converted into width × height BGRA pixels and
// the decoded frame is freed.
void MediaReader::prepare(Item* item) {
    if (!item->decoded) return;
    if (planar_) {
        const AVPixelFormat format = static_cast<AVPixelFormat>(item->decoded->format);
        if (format != pixel_format())
            fail(path_ + ": frame " + std::to_string(item->index + 1) + " is " + (av_get_pix_fmt_name(format) ?: "?") +
                 " but the frames before it are " + (av_get_pix_fmt_name(pixel_format()) ?: "?") +
                 "; sorv filters the Y plane of one pixel format per video (use --space rgb)");
        return;
    }
    item->pixels.resize(static_cast<size_t>(item->width) * item->height);
    to_bgra_.convert(item->decoded.get(), item->pixels.data());
    item->decoded.reset();
}

// Each pass drains the decoder first and only then reads another packet. Video packets feed the
// decoder; other kept packets are returned in item->packet. Returns false once frames are done and
// either the file is exhausted or nothing is being copied.
bool MediaReader::read(Item* item) {
    for (;;) {
        if (!frames_done_) {
            const int r = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (r == 0) {
                if (take_frame(item)) return true;
                continue;
            }
            // The decoder is fully drained, so the run is checked for errors and truncation
            // exactly once.
            if (r == AVERROR_EOF) {
                frames_done_ = true;
                check_complete();
            } else if (r != AVERROR(EAGAIN)) {
                fail(path_ + ": cannot decode frame " + std::to_string(frames_out_ + 1) + " (" + av_error(r) +
                     "); the file is damaged");
            }
        }
        // With copied streams, reading continues after the last frame to hand on the remaining
        // audio and subtitles until end of file or the 5 s cutoff below.
        if (frames_done_ && (read_eof_ || copied_.empty())) return false;
        if (read_eof_) {
            // A null packet puts the decoder into draining mode, so buffered frames come out and
            // then AVERROR_EOF. flushed_ keeps it from being sent twice.
            if (!flushed_) avcodec_send_packet(decoder_.get(), nullptr);
            flushed_ = true;
            continue;
        }
        AVPacket* pkt = packet_.get();
        const int r = av_read_frame(fc_.get(), pkt);
        if (r == AVERROR_EOF) {
            read_eof_ = true;
            continue;
        }
        if (r < 0) fail(path_ + ": read error after " + std::to_string(frames_out_) + " frames (" + av_error(r) +
                        "); the file is truncated or damaged");
        // Once frames are done, further video packets are read only to be discarded.
        if (pkt->stream_index == video_index_) {
            if (!frames_done_) {
                const int s = avcodec_send_packet(decoder_.get(), pkt);
                if (s < 0 && s != AVERROR(EAGAIN))
                    fail(path_ + ": damaged video data near frame " + std::to_string(frames_out_ + 1) + " (" +
                         av_error(s) + ")");
            }
            av_packet_unref(pkt);
            continue;
        }
        // After the frame limit, the first copied packet more than 5 s past end_us_ ends the
        // input, so the rest of a long file is not read just to drop it.
        if (limit_reached_) {
            // Interleaving keeps other streams within a second or two of the video.
            const int64_t ts = pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts;
            if (ts != AV_NOPTS_VALUE && to_us(ts, fc_->streams[pkt->stream_index]->time_base) > end_us_ + 5 * AV_TIME_BASE) {
                av_packet_unref(pkt);
                return false;
            }
        }
        if (!keep_packet(pkt)) {
            av_packet_unref(pkt);
            continue;
        }
        // The offset is subtracted in each stream's own time base, so copied streams line up with
        // the video's shifted item->pts.
        const AVRational tb = fc_->streams[pkt->stream_index]->time_base;
        const int64_t shift = av_rescale_q(offset_us_, AVRational{1, AV_TIME_BASE}, tb);
        if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
        if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
        item->packet.reset(av_packet_alloc());
        if (!item->packet) throw std::bad_alloc();
        av_packet_move_ref(item->packet.get(), pkt);
        return true;
    }
}

// Runs when the decoder reports EOF. It checks in order: a latched I/O error, no frames at all,
// then, for whole-file runs only, the declared count and the expected duration.
void MediaReader::check_complete() {
    if (fc_->pb && fc_->pb->error < 0)
        fail(path_ + ": read error (" + av_error(fc_->pb->error) + "); the file is truncated or damaged");
    if (frames_out_ == 0) {
        if (window_.start_us > 0)
            fail(path_ + ": no frames at or after " + seconds_text(window_.start_us / 1e6) +
                 " (the video is shorter)");
        fail(path_ + ": no frame could be decoded; the file is truncated or damaged");
    }
    // Runs limited by --start or --frames cannot be compared with whole-file totals.
    if (window_.start_us > 0 || limit_reached_) return;
    // A declared frame count is a hint (muxers count frames that were never
    // stored): decoding and reading errors have ended the run already, and a
    // cut-off file falls short of its duration below.
    const AVStream* vs = video_stream();
    const int64_t declared = vs->nb_frames;
    if (declared > 0 && decoded_ != declared)
        note_ = path_ + " declares " + std::to_string(declared) + " frames, " + std::to_string(decoded_) + " decoded";
    if (next_pts_ == AV_NOPTS_VALUE || is_image_) return;
    int64_t should_us = vs->duration != AV_NOPTS_VALUE ? to_us(vs->duration, vs->time_base) : AV_NOPTS_VALUE;
    if (should_us == AV_NOPTS_VALUE) {
        const AVDictionaryEntry* tag = av_dict_get(vs->metadata, "DURATION", nullptr, 0);
        int64_t us;
        // The DURATION tag is parsed as a duration, not a date. The container duration is trusted
        // only when video is the sole stream, since it otherwise may be another stream's length.
        if (tag && av_parse_time(&us, tag->value, 1) == 0) should_us = us;
        else if (fc_->nb_streams == 1 && fc_->duration != AV_NOPTS_VALUE) should_us = fc_->duration;
    }
    // Durations count from the video's start, or from zero: ffmpeg's Matroska,
    // NUT and MP4 muxers write them so, and a stream without a start time is
    // given the container's duration. A late video must fall short either way.
    const int64_t end_us = to_us(next_pts_, vs->time_base);
    // For a non-negative start this is end_us itself; for a negative start it counts from that
    // start. Start 2 s and end 12 s gives 12 s; start −1 s and end 9 s gives 10 s.
    const int64_t ended_us = std::max(end_us - start_us(), end_us);
    if (should_us == AV_NOPTS_VALUE || should_us <= 0) return;
    // Two frames of slack for rounding and for streams whose last frame has no duration.
    if (ended_us + 2 * frame_step_us_ < should_us)
        fail(path_ + " is truncated or damaged: its video should last " + seconds_text(should_us / 1e6) +
             " but ends after " + seconds_text(ended_us / 1e6) + " (" + std::to_string(decoded_) + " frames)");
}

}  // namespace sorv_cli
