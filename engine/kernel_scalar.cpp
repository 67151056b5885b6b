// The reference kernel: plain per-pixel code that reads like the algorithm.
// Every faster kernel must give exactly its bytes.
#include <climits>
#include <cstddef>

#include "engine/colour.h"
#include "engine/kernel.h"
#include "engine/wrap.h"

namespace sorv {

namespace {

constexpr int kReach = 6;
// Band weights by distance 0..6 (centre first): 5041 cos(2 pi k / 13) and 5041 cos(4 pi k / 13).
constexpr int32_t kWeightF1[kReach + 1] = {5041, 4464, 2864, 608, -1788, -3773, -4895};
constexpr int32_t kWeightF2[kReach + 1] = {5041, 2864, -1788, -4895, -3773, 608, 4464};

}  // namespace

int32_t gate_term(int32_t r, int32_t sign_sum, int32_t base, int32_t slope, int32_t sharp) {
    const int32_t threshold = wmul(wsub(base, wmul(slope, wabs(sign_sum))), 2000);
    if (wmul(wabs(r), 10) > threshold) return asr(wneg(wmul(sharp, r)), 5);
    return r;
}

int32_t gate_base_of(int32_t level) {
    double v = level * 10.0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t gate_slope_of(int32_t level) { return static_cast<int32_t>(level * 0.333); }

KernelParams kernel_params(const uint32_t* src, uint32_t* dst, const uint8_t* luma, int32_t width, int32_t height,
                           int32_t level_f1, int32_t level_f2, int32_t sharp, int32_t interlace, int32_t show_noise) {
    KernelParams p;
    p.src = src;
    p.dst = dst;
    p.luma = luma;
    p.width = width;
    p.height = height;
    p.vstep = interlace ? 2 : 1;
    p.gate_base[0] = gate_base_of(level_f1);
    p.gate_base[1] = gate_base_of(level_f2);
    p.gate_slope[0] = gate_slope_of(level_f1);
    p.gate_slope[1] = gate_slope_of(level_f2);
    p.sharp = sharp;
    p.show_noise = show_noise != 0;
    return p;
}

void luma_scalar(const uint32_t* src, uint8_t* luma, int32_t n) {
    for (int32_t i = 0; i < n; ++i) luma[i] = static_cast<uint8_t>(static_cast<int32_t>(luma_of(src[i])));
}

void suppress_pixel_scalar(const KernelParams& p, int32_t i, int32_t j) {
    const int32_t w = p.width, h = p.height;
    const std::size_t n = static_cast<std::size_t>(i) * static_cast<std::size_t>(w) + static_cast<std::size_t>(j);
    const uint32_t in = p.src[n];  // read before the (possibly same) destination pixel is written
    const int32_t c = p.luma[n];

    // Taps outside the frame take the centre's luma: no clamping, no wrap to the next row.
    // Tap coordinates in 64 bits: a tap beyond the last row or column of the
    // largest frame lies beyond the 32-bit range.
    auto tap = [&](int64_t r, int64_t col) -> int32_t {
        if (r < 0 || r >= h || col < 0 || col >= w) return c;
        return p.luma[static_cast<std::size_t>(r) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)];
    };

    // Directions as (row, column) steps: row, column, diagonal, anti-diagonal.
    const int32_t v = p.vstep;
    const int32_t dirs[4][2] = {{0, 1}, {v, 0}, {v, 1}, {v, -1}};

    int32_t sum = 0;
    for (const auto& d : dirs) {
        int32_t pair[kReach + 1];
        for (int32_t k = 1; k <= kReach; ++k) {
            const int64_t dr = k * d[0], dc = k * d[1];
            pair[k] = tap(i - dr, j - dc) + tap(i + dr, j + dc);
        }

        int32_t r1 = kWeightF1[0] * c, r2 = kWeightF2[0] * c;
        for (int k = 1; k <= kReach; ++k) {
            r1 += kWeightF1[k] * pair[k];  // |r| <= 5,332,815: no overflow
            r2 += kWeightF2[k] * pair[k];
        }
        const int32_t sign1 = (pair[1] + pair[2] + pair[3]) - (pair[4] + pair[5] + pair[6]);
        const int32_t sign2 = (pair[1] + pair[5] + pair[6]) - (pair[2] + pair[3] + pair[4]);

        sum = wadd(sum, gate_term(r1, sign1, p.gate_base[0], p.gate_slope[0], p.sharp));
        sum = wadd(sum, gate_term(r2, sign2, p.gate_base[1], p.gate_slope[1], p.sharp));
    }

    const uint32_t out = correct_pixel(in, asr(sum, 16));
    p.dst[n] = p.show_noise ? noise_pixel(in, out) : out;
}

void suppress_row_scalar(const KernelParams& p, int32_t row) {
    for (int32_t j = 0; j < p.width; ++j) suppress_pixel_scalar(p, row, j);
}

}  // namespace sorv
