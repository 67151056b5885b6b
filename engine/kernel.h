// The directional two-band suppression kernel: the per-frame constants, the
// row-range entry point, and the table of per-ISA row kernels. It knows
// nothing of who calls it or how rows are shared out.
#pragma once

#include <cstdint>

namespace sorv {

// Everything a row kernel needs, derived once per frame.
struct KernelParams {
    const uint32_t* src;
    uint32_t* dst;
    const uint8_t* luma;     // width x height luma bytes, filled from src
    int32_t width, height;
    int32_t vstep;           // 1, or 2 when interlaced (rows of the same field)
    int32_t gate_base[2];    // per band: trunc(level x 10.0), saturated to 32 bits
    int32_t gate_slope[2];   // per band: trunc(level x 0.333)
    int32_t sharp;
    bool show_noise;
};

// The frame's constants from its settings. luma holds width x height bytes
// already filled from src; dst may be src.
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

// One row of output pixels (all columns).
using SuppressRowFn = void (*)(const KernelParams& p, int32_t row);
// Luma bytes of n source pixels.
using LumaFn = void (*)(const uint32_t* src, uint8_t* luma, int32_t n);

struct KernelTable {
    const char* name;        // "scalar", "sse2", "avx2", ...
    LumaFn luma;
    SuppressRowFn suppress_row;
};

// The reference implementation: plain per-pixel code, the definition of the filter.
void luma_scalar(const uint32_t* src, uint8_t* luma, int32_t n);
void suppress_row_scalar(const KernelParams& p, int32_t row);
// One pixel of the reference (row, col), for faster kernels' borders.
void suppress_pixel_scalar(const KernelParams& p, int32_t row, int32_t col);

// Rows first_row, first_row + step, ... below end_row (at most height) with
// the active kernels. Rows are independent once the luma plane is full, so
// callers may share them out in any way.
void suppress_row_range(const KernelParams& p, int32_t first_row, int32_t end_row, int32_t step);

}  // namespace sorv
