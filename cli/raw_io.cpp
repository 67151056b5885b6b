// Raw frame reading and writing, with the partial-frame and closed-pipe cases.
#include "cli/raw_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/failure.h"

namespace sorv_cli {

RawReader::RawReader(int fd, int width, int height, int64_t skip, int64_t limit)
    : fd_(fd), width_(width), height_(height), frame_bytes_(size_t{4} * width * height), skip_(skip), limit_(limit) {}

size_t RawReader::read_fully(uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        // Wait in short slices so that a failure further down can stop a read
        // from a pipe whose writer has stalled.
        pollfd pfd{fd_, POLLIN, 0};
        // A 200 ms timeout returns 0 and the loop polls again; cancelled_ is checked after every
        // wake. Other poll errors fall through to read, which reports them.
        const int ready = poll(&pfd, 1, 200);
        if (cancelled_) return got;
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t r = ::read(fd_, p + got, n - got);
        // End of input: the short count goes back to read, which tells a clean end from a partial
        // frame.
        if (r == 0) break;
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            fail(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
    return got;
}

bool RawReader::read(Item* item) {
    // frames_ - skip_ counts frames delivered: with skip 2 and limit 3, reading stops once frames_
    // reaches 5.
    if (limit_ >= 0 && frames_ - skip_ >= limit_) return false;
    // The first skip_ frames are read into the same buffer and dropped; each one must still be
    // complete.
    do {
        item->pixels.resize(frame_bytes_ / 4);
        const size_t got = read_fully(reinterpret_cast<uint8_t*>(item->pixels.data()), frame_bytes_);
        // Zero bytes means the input ended exactly on a frame boundary.
        if (cancelled_ || got == 0) return false;
        if (got < frame_bytes_)
            fail("standard input ended inside frame " + std::to_string(frames_ + 1) + ": " + std::to_string(got) +
                 " bytes of a " + std::to_string(width_) + "x" + std::to_string(height_) + " frame of " +
                 std::to_string(frame_bytes_) + " bytes (the complete frames before it were written); check --size");
        ++frames_;
    } while (frames_ <= skip_);
    item->width = width_;
    item->height = height_;
    // Delivered frames are numbered from 0: with skip 2, the third frame read (frames_ = 3) gets
    // pts and index 0.
    item->pts = frames_ - 1 - skip_;
    item->index = item->pts;
    return true;
}

void RawWriter::write(Item& item) {
    if (!item.is_frame()) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(item.pixels.data());
    // Four bytes per BGRA pixel.
    size_t left = item.pixels.size() * 4;
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            // A reader that has gone away gets its own message; any other error names the system's
            // reason.
            if (errno == EPIPE) fail("standard output was closed before every frame was written");
            fail(std::string("cannot write standard output: ") + std::strerror(errno));
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
}

}  // namespace sorv_cli
