// Fuzz target: the command-line tool's input side. The bytes become a
// picture or video file of the kind the first byte names (the extension
// picks the demuxer, the content is arbitrary) or a raw BGRA stream; every
// frame the reader delivers is converted to BGRA. Bad input must end in the
// tool's Failure, never in a crash, a hang or undefined behaviour.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "cli/failure.h"
#include "cli/media_reader.h"
#include "cli/raw_io.h"

namespace {

const char* const kExtensions[] = {"png", "jpg", "bmp", "tiff", "mp4", "mkv", "avi", "mov", "y4m", "nut", "webm", "ts"};
constexpr int kKinds = sizeof kExtensions / sizeof kExtensions[0] + 1;  // the last kind: raw
constexpr int kMaxItems = 12;

std::string write_input(const uint8_t* data, size_t size, const char* extension) {
    const std::string path = "/tmp/sorv-fuzz-" + std::to_string(getpid()) + "." + extension;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

void drain(sorv_cli::FrameSource& source) {
    sorv_cli::Item item;
    for (int n = 0; n < kMaxItems && source.read(&item); ++n)
        if (item.is_frame()) {
            source.prepare(&item);
            if (item.pixels.size() != static_cast<size_t>(item.width) * static_cast<size_t>(item.height))
                __builtin_trap();
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] % kKinds;
    ++data;
    --size;
    if (kind == kKinds - 1) {
        if (size < 2) return 0;
        const int w = 1 + data[0] % 16, h = 1 + data[1] % 16;
        const std::string path = write_input(data + 2, size - 2, "raw");
        const int fd = open(path.c_str(), O_RDONLY);
        try {
            sorv_cli::RawReader reader(fd, w, h);
            drain(reader);
        } catch (const sorv_cli::Failure&) {
        }
        close(fd);
        unlink(path.c_str());
        return 0;
    }
    const std::string path = write_input(data, size, kExtensions[kind]);
    try {
        sorv_cli::MediaReader reader(path, sorv_cli::Window{});
        drain(reader);
    } catch (const sorv_cli::Failure&) {
    }
    unlink(path.c_str());
    return 0;
}
