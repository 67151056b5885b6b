// The reference kernel: plain per-pixel code that reads like the algorithm.
// Every faster kernel must give exactly its bytes.
#include <climits>
#include <cstddef>
#include <cstring>

#include "engine/colour.h"
#include "engine/kernel.h"
#include "engine/wrap.h"

namespace sorv {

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

KernelParams kernel_params(const FrameFormat& f, const void* src, std::ptrdiff_t src_stride, void* dst,
                           std::ptrdiff_t dst_stride, const uint8_t* luma, int32_t level_f1, int32_t level_f2,
                           int32_t sharp, int32_t interlace, int32_t show_noise) {
    KernelParams p;
    p.layout = f.layout;
    p.src = static_cast<const uint8_t*>(src);
    p.dst = static_cast<uint8_t*>(dst);
    p.src_stride = src_stride;
    p.dst_stride = dst_stride;
    p.luma = luma;
    p.width = f.width;
    p.height = f.height;
    p.vstep = interlace ? 2 : 1;
    p.gate_base[0] = gate_base_of(level_f1);
    p.gate_base[1] = gate_base_of(level_f2);
    p.gate_slope[0] = gate_slope_of(level_f1);
    p.gate_slope[1] = gate_slope_of(level_f2);
    p.sharp = sharp;
    p.show_noise = show_noise != 0;
    p.shift = f.bits - 8;
    p.max_sample = static_cast<int32_t>((1u << f.bits) - 1);
    return p;
}

KernelParams kernel_params(const uint32_t* src, uint32_t* dst, const uint8_t* luma, int32_t width, int32_t height,
                           int32_t level_f1, int32_t level_f2, int32_t sharp, int32_t interlace, int32_t show_noise) {
    const std::ptrdiff_t stride = std::ptrdiff_t{width} * 4;
    return kernel_params(FrameFormat{Layout::bgra, width, height, 8}, src, stride, dst, stride, luma, level_f1,
                         level_f2, sharp, interlace, show_noise);
}

void luma_scalar(const uint32_t* src, uint8_t* luma, int32_t n) {
    for (int32_t i = 0; i < n; ++i) luma[i] = static_cast<uint8_t>(static_cast<int32_t>(luma_of(src[i])));
}

namespace {

uint32_t load_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t load_u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void luma_bgra(const void* src, uint8_t* luma, int32_t n, int32_t) {
    const uint8_t* px = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < n; ++i) luma[i] = static_cast<uint8_t>(static_cast<int32_t>(luma_of(load_u32(px + 4 * i))));
}

void luma_plane8(const void* src, uint8_t* luma, int32_t n, int32_t) { std::memcpy(luma, src, static_cast<size_t>(n)); }

// A sample's top 8 bits; a sample above its bit depth's range reads as 255.
void luma_plane16(const void* src, uint8_t* luma, int32_t n, int32_t shift) {
    const uint8_t* s = static_cast<const uint8_t*>(src);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = load_u16(s + 2 * i) >> shift;
        luma[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

int32_t clamp_to(int32_t v, int32_t max) { return v < 0 ? 0 : (v > max ? max : v); }

// Every layout: the pixel knows its own.
void suppress_row(const KernelParams& p, int32_t row) {
    for (int32_t j = 0; j < p.width; ++j) suppress_pixel_scalar(p, row, j);
}

}  // namespace

int32_t correction_scalar(const KernelParams& p, int32_t i, int32_t j) {
    const int32_t w = p.width, h = p.height;
    const int32_t c = p.luma[static_cast<std::size_t>(i) * static_cast<std::size_t>(w) + static_cast<std::size_t>(j)];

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

        int32_t r1 = kBandWeights[0][0] * c, r2 = kBandWeights[1][0] * c;
        for (int k = 1; k <= kReach; ++k) {
            r1 += kBandWeights[0][k] * pair[k];  // |r| <= 5,332,815: no overflow
            r2 += kBandWeights[1][k] * pair[k];
        }
        const int32_t sign1 = (pair[1] + pair[2] + pair[3]) - (pair[4] + pair[5] + pair[6]);
        const int32_t sign2 = (pair[1] + pair[5] + pair[6]) - (pair[2] + pair[3] + pair[4]);

        sum = wadd(sum, gate_term(r1, sign1, p.gate_base[0], p.gate_slope[0], p.sharp));
        sum = wadd(sum, gate_term(r2, sign2, p.gate_base[1], p.gate_slope[1], p.sharp));
    }
    return asr(sum, 16);
}

void suppress_pixel_scalar(const KernelParams& p, int32_t i, int32_t j) {
    const int32_t s = correction_scalar(p, i, j);
    // Byte offsets in size_t: column x 4 leaves 32 bits in the widest rows.
    const uint8_t* src = p.src + i * p.src_stride;
    uint8_t* dst = p.dst + i * p.dst_stride;
    const size_t col = static_cast<size_t>(j);
    if (p.layout == Layout::bgra) {
        // Read before the (possibly same) destination pixel is written.
        const uint32_t in = load_u32(src + 4 * col);
        const uint32_t out = correct_pixel(in, s);
        const uint32_t px = p.show_noise ? noise_pixel(in, out) : out;
        std::memcpy(dst + 4 * col, &px, 4);
        return;
    }
    // Planes: the sample lowered by s at its own scale, |s| x 2^shift <= 2^23.
    const bool wide = p.layout == Layout::plane16;
    const int32_t in = wide ? load_u16(src + 2 * col) : src[col];
    int32_t out = clamp_to(in - s * (1 << p.shift), p.max_sample);
    if (p.show_noise) out = clamp_to((127 << p.shift) + 5 * (in - out), p.max_sample);
    if (wide) {
        const uint16_t v = static_cast<uint16_t>(out);
        std::memcpy(dst + 2 * col, &v, 2);
    } else {
        dst[col] = static_cast<uint8_t>(out);
    }
}

void fill_kernels_scalar(KernelTable* t) {
    t->name = "scalar";
    t->luma[static_cast<int>(Layout::bgra)] = luma_bgra;
    t->luma[static_cast<int>(Layout::plane8)] = luma_plane8;
    t->luma[static_cast<int>(Layout::plane16)] = luma_plane16;
    for (SuppressRowFn& row : t->row) row = suppress_row;
}

}  // namespace sorv
