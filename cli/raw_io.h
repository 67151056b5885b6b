// Raw BGRA frames on a file descriptor (standard input and output): the
// layout of ffmpeg's `-f rawvideo -pix_fmt bgra`, width x height x 4 bytes.
#pragma once

#include <atomic>
#include <cstdint>

#include "cli/pipeline.h"

namespace sorv_cli {

class RawReader : public FrameSource {
public:
    // skip: frames read and dropped first; limit: frames delivered at most (-1: all).
    RawReader(int fd, int width, int height, int64_t skip = 0, int64_t limit = -1);
    // False at a clean end. Input ending inside a frame throws a Failure that
    // names the bytes left over.
    bool read(Item* item) override;
    void cancel() override { cancelled_ = true; }

private:
    // Reads up to n bytes; fewer only at the end of the input (or when cancelled).
    size_t read_fully(uint8_t* p, size_t n);

    int fd_, width_, height_;
    size_t frame_bytes_;
    int64_t frames_ = 0;  // complete frames read
    int64_t skip_, limit_;
    std::atomic<bool> cancelled_{false};
};

class RawWriter : public FrameSink {
public:
    explicit RawWriter(int fd) : fd_(fd) {}
    void write(Item& item) override;
    void finish() override {}

private:
    int fd_;
};

}  // namespace sorv_cli
