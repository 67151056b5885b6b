// Encoding one picture and writing it out.
#include "cli/picture_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "cli/bgra_convert.h"
#include "cli/encoder_setup.h"
#include "cli/failure.h"

namespace sorv_cli {

namespace {

// Closes the file on every way out.
class Fd {
public:
    // Owns one descriptor; the destructor closes it only when it is not negative, so a failed open
    // (-1) and a released descriptor are both left alone.
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over and leaves -1 behind, so the destructor cannot close it a second
    // time after encode_picture closes it itself.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void write_all(int fd, const uint8_t* p, size_t n, const std::string& target) {
    while (n > 0) {
        // write may take fewer bytes than asked: with n = 1000 and 600 written, p moves on 600 and
        // the next pass writes the other 400. EINTR retries without moving; any other error
        // throws.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + target + ": " + std::strerror(errno));
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void encode_picture(AVCodecContext* enc, AVFrame* frame, const std::string& path, const std::string& target) {
    frame->pts = 0;
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) throw std::bad_alloc();
    // Without O_CREAT the file at path must already exist; O_TRUNC empties it before the packets
    // go in.
    Fd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (fd.get() < 0) fail("cannot write " + target + ": " + std::strerror(errno));
    const auto write = [&](AVPacket* p) { write_all(fd.get(), p->data, static_cast<size_t>(p->size), target); };
    // The frame is encoded, then a call with no frame ends the input. Each packet is appended as
    // raw bytes, since no muxer is used.
    encode_frame(enc, frame, pkt.get(), write, target);
    encode_frame(enc, nullptr, pkt.get(), write, target);
    // Delayed write errors (a full disk on some file systems) show up here.
    if (fsync(fd.get()) != 0 && errno != EINVAL) fail("cannot write " + target + ": " + std::strerror(errno));
    // The descriptor is released before close, so a throwing fail does not close it again. close
    // can report write errors of its own, so its result is checked too.
    if (close(fd.release()) != 0) fail("cannot write " + target + ": " + std::strerror(errno));
}

}  // namespace

void write_picture(const uint32_t* bgra, int width, int height, const OutputKind& kind, const std::string& path,
                   const std::string& target, AVPixelFormat source_format) {
    EncoderRequest req;
    // Only the alpha of the source matters here: pictures take RGB, whatever the input's format.
    req.source_format = has_alpha(source_format) ? source_format : AV_PIX_FMT_BGR0;
    req.target = target;
    req.default_codec = kind.codec;
    req.muxer = nullptr;
    req.width = width;
    req.height = height;
    CodecContextPtr enc = open_encoder(req);
    FromBgra convert(width, height, enc->pix_fmt,
                     ColorInfo{enc->colorspace, enc->color_range, enc->color_primaries, enc->color_trc,
                               enc->chroma_sample_location});
    AvFramePtr frame = convert.convert(bgra);
    encode_picture(enc.get(), frame.get(), path, target);
}

void write_picture(const AVFrame* decoded, const OutputKind& kind, const std::string& path,
                   const std::string& target) {
    EncoderRequest req;
    req.source_format = static_cast<AVPixelFormat>(decoded->format);
    req.planar = true;
    req.color = color_fields(decoded);
    req.target = target;
    req.default_codec = kind.codec;
    req.muxer = nullptr;
    req.width = decoded->width;
    req.height = decoded->height;
    CodecContextPtr enc = open_encoder(req);
    // Each side's colour is resolved from its own fields, so FormatConvert maps between them.
    const ColorInfo in = resolve_color(req.source_format, req.color.matrix, req.color.range, req.color.primaries,
                                       req.color.transfer, req.width, req.height);
    const ColorInfo out = resolve_color(enc->pix_fmt, enc->colorspace, enc->color_range, enc->color_primaries,
                                        enc->color_trc, req.width, req.height);
    // Cloned because encode_picture sets pts and pict_type, and decoded is const. When the
    // encoder's format differs, the clone is replaced by a converted frame.
    AvFramePtr frame(av_frame_clone(decoded));
    if (!frame) throw std::bad_alloc();
    if (enc->pix_fmt != req.source_format)
        frame = FormatConvert(req.width, req.height, req.source_format, enc->pix_fmt, in, out).convert(decoded);
    // Clears any picture type carried over from decoding.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    encode_picture(enc.get(), frame.get(), path, target);
}

void PictureWriter::write(Item& item) {
    if (!item.is_frame() || written_) return;
    // Set before writing, so after a failed write no later frame is tried.
    written_ = true;
    // A frame that still holds its decoded form is encoded from it. Otherwise its BGRA pixels are
    // used, with the input's format deciding alpha. Either way the bytes go to the temporary path,
    // and the target is named in messages.
    if (item.decoded) return write_picture(item.decoded.get(), kind_, file_.temp_path(), file_.target());
    write_picture(item.pixels.data(), item.width, item.height, kind_, file_.temp_path(), file_.target(),
                  source_format_);
}

void PictureWriter::finish() {
    // Reached only on success; a run that delivered no frame still ends in failure here.
    if (!written_) fail("no frame to write to " + file_.target());
}

}  // namespace sorv_cli
