// The directional two-band suppression kernel: the per-frame constants, the
// row-range entry point, and the table of per-ISA kernels. It knows nothing
// of who calls it or how rows are shared out.
//
// A frame is filtered in two passes: the luma pass fills an 8-bit plane from
// the frame (the BGRA pixel's luma, or a sample's top 8 bits), then each row
// computes every pixel's correction s from that plane and applies it to the
// source (the colour round trip for BGRA; a clamped subtraction for planes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/filter.h"
#include "engine/frame_format.h"

namespace sorv {

// The tap reach: taps lie 1 to kReach pixels from the centre on each side.
constexpr int kReach = kTapReach;

// Everything a row kernel needs, derived once per frame.
struct KernelParams {
    Layout layout;
    const uint8_t* src;              // row 0; rows src_stride bytes apart (may be negative)
    uint8_t* dst;                    // row 0 of the output; may be src with the same stride
    std::ptrdiff_t src_stride, dst_stride;
    const uint8_t* luma;             // width x height luma bytes, rows packed, filled from src
    int32_t width, height;
    int32_t vstep;                   // 1, or 2 when interlaced (rows of the same field)
    int32_t gate_base[2];            // per band: trunc(level x 10.0), saturated to 32 bits
    int32_t gate_slope[2];           // per band: trunc(level x 0.333)
    int32_t sharp;
    bool show_noise;
    int32_t shift;                   // planes: bits - 8 (a sample's luma is sample >> shift)
    int32_t max_sample;              // planes: 2^bits - 1
};

// The frame's constants from its format and settings. luma holds width x
// height bytes already filled from src.
KernelParams kernel_params(const FrameFormat& format, const void* src, std::ptrdiff_t src_stride, void* dst,
                           std::ptrdiff_t dst_stride, const uint8_t* luma, int32_t level_f1, int32_t level_f2,
                           int32_t sharp, int32_t interlace, int32_t show_noise);
// The same for packed BGRA rows of width pixels.
KernelParams kernel_params(const uint32_t* src, uint32_t* dst, const uint8_t* luma, int32_t width, int32_t height,
                           int32_t level_f1, int32_t level_f2, int32_t sharp, int32_t interlace, int32_t show_noise);

// trunc(level x 10.0); levels whose product leaves the 32-bit range saturate
// to INT32_MIN / INT32_MAX.
int32_t gate_base_of(int32_t level);
int32_t gate_slope_of(int32_t level);

// One gated correction term of the reference: a weak response passes whole
// (and is removed from the pixel), a strong one, |r| x 10 > (base - slope x
// |sign_sum|) x 2000, becomes floor(-(sharp x r) / 32) (and is reinforced).
// Every step wraps at 32 bits.
int32_t gate_term(int32_t r, int32_t sign_sum, int32_t base, int32_t slope, int32_t sharp);

// The band weights by distance 0..kReach (centre first): 5041 cos(2 pi k / 13)
// and 5041 cos(4 pi k / 13).
inline constexpr int16_t kBandWeights[2][kReach + 1] = {{5041, 4464, 2864, 608, -1788, -3773, -4895},
                                                        {5041, 2864, -1788, -4895, -3773, 608, 4464}};

// Luma bytes of n pixels or samples of one row; shift is the plane's bits - 8.
using LumaFn = void (*)(const void* src, uint8_t* luma, int32_t n, int32_t shift);
// One row of output (all columns).
using SuppressRowFn = void (*)(const KernelParams& p, int32_t row);

// One instruction-set level's kernels, by layout.
struct KernelTable {
    const char* name;  // "scalar", "sse2", "avx2", ...
    LumaFn luma[kLayoutCount];
    SuppressRowFn row[kLayoutCount];

    LumaFn luma_of(Layout l) const { return luma[static_cast<int>(l)]; }
    SuppressRowFn row_of(Layout l) const { return row[static_cast<int>(l)]; }
};

// The reference implementation: plain per-pixel code, the definition of the filter.
void fill_kernels_scalar(KernelTable* table);
void luma_scalar(const uint32_t* src, uint8_t* luma, int32_t n);
// The correction s of pixel (row, col) from the luma plane.
int32_t correction_scalar(const KernelParams& p, int32_t row, int32_t col);
// One output pixel of the reference (row, col), for faster kernels' borders.
void suppress_pixel_scalar(const KernelParams& p, int32_t row, int32_t col);

// Rows first_row, first_row + step, ... below end_row (at most height) with
// the active kernels. Rows are independent once the luma plane is full, so
// callers may share them out in any way.
void suppress_row_range(const KernelParams& p, int32_t first_row, int32_t end_row, int32_t step);

}  // namespace sorv
