// What a filter is made for: how a frame's samples lie in memory, and its
// size. The engine filters packed BGRA pixels, or one plane of luma samples
// (the Y plane of YUV or grey video) whose other planes never reach it.
#pragma once

#include <cstdint>

namespace sorv {

enum class Layout : int32_t {
    bgra,     // 4 bytes a pixel: blue, green, red, byte 3
    plane8,   // 1 byte a sample
    plane16,  // one 16-bit word (host byte order) a sample, of `bits` significant bits
};
constexpr int kLayoutCount = 3;

struct FrameFormat {
    Layout layout = Layout::bgra;
    int32_t width = 0, height = 0;
    int32_t bits = 8;  // plane16: 8 to 16; bgra and plane8: 8

    // Bytes of one pixel or sample.
    int32_t bytes_per_sample() const { return layout == Layout::bgra ? 4 : (layout == Layout::plane16 ? 2 : 1); }
};

// True for a layout this engine has and bits it takes.
inline bool format_supported(const FrameFormat& f) {
    switch (f.layout) {
        case Layout::bgra:
        case Layout::plane8: return f.bits == 8;
        case Layout::plane16: return f.bits >= 8 && f.bits <= 16;
    }
    return false;
}

}  // namespace sorv
