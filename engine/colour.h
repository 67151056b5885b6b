// Luma and the colour round trip in IEEE doubles. The grouping of every
// product and sum is part of the filter's definition: results sit on
// truncation boundaries, so reordering (or FMA, or x87 extended precision)
// changes pixels. Build with -ffp-contract=off, SSE2 doubles on 32-bit x86.
#pragma once

#include <cstdint>

namespace sorv {

inline int clamp_byte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Y = (0.587 G + 0.299 R) + 0.114 B, not truncated.
inline double luma_of(uint32_t bgra) {
    double b = bgra & 0xFF, g = (bgra >> 8) & 0xFF, r = (bgra >> 16) & 0xFF;
    return (0.587 * g + 0.299 * r) + 0.114 * b;
}

// The pixel with its luma lowered by s (a raise for negative s), byte 3 zero.
inline uint32_t correct_pixel(uint32_t bgra, int32_t s) {
    double b = bgra & 0xFF, g = (bgra >> 8) & 0xFF, r = (bgra >> 16) & 0xFF;
    int32_t u = static_cast<int32_t>(0.436 * b - (0.289 * g + 0.147 * r));
    int32_t v = static_cast<int32_t>((0.615 * r - 0.515 * g) + 0.1 * b);
    double y = (0.587 * g + 0.299 * r) + 0.114 * b;
    // |s| <= 2^15, so y' fits easily.
    double yc = static_cast<int32_t>(y - static_cast<double>(s));
    double ud = u, vd = v;
    int32_t r2 = static_cast<int32_t>(((0.772 * yc - 0.4633 * ud) + 1.14 * vd) + 0.5);
    int32_t g2 = static_cast<int32_t>(((1.1161 * yc - 0.1587 * ud) - 0.5806 * vd) + 0.5);
    int32_t b2 = static_cast<int32_t>(((2.0322 * ud + 1.0001 * yc) - 0.0005 * vd) + 0.5);
    return static_cast<uint32_t>(clamp_byte(b2)) | static_cast<uint32_t>(clamp_byte(g2)) << 8 |
           static_cast<uint32_t>(clamp_byte(r2)) << 16;
}

// 127 + 5 x (input - output) per channel, clamped; byte 3 zero.
inline uint32_t noise_pixel(uint32_t in, uint32_t out) {
    uint32_t px = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int32_t d = static_cast<int32_t>((in >> shift) & 0xFF) - static_cast<int32_t>((out >> shift) & 0xFF);
        px |= static_cast<uint32_t>(clamp_byte(127 + 5 * d)) << shift;
    }
    return px;
}

}  // namespace sorv
