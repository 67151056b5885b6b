// The kernel against hand-worked pixels: colour round trip, band responses,
// gating, sharpening, borders, and properties the worked pixels miss.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "engine/colour.h"
#include "engine/cpu.h"
#include "engine/kernel.h"
#include "engine/wrap.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;

namespace {

// Runs the kernel directly over a frame whose luma plane is given (not computed).
struct KernelRun {
    int w, h;
    Frame src, dst;
    std::vector<uint8_t> luma;
    Settings s;

    KernelRun(int w_, int h_, uint32_t px, uint8_t c)
        : w(w_), h(h_), src(flat_frame(w_, h_, px)), dst(src.size(), 0xDEADBEEF),
          luma(static_cast<size_t>(w_) * h_, c) {}

    void run() {
        const sorv::KernelParams p = sorv::kernel_params(src.data(), dst.data(), luma.data(), w, h, s.level_f1,
                                                         s.level_f2, s.sharp, s.interlace, s.show_noise);
        sorv::suppress_row_range(p, 0, h, 1);
    }
    uint32_t at(int i, int j) const { return dst[static_cast<size_t>(i) * w + j]; }
};

void expect_rgb(uint32_t px, int r, int g, int b) {
    EXPECT_EQ(red(px), r);
    EXPECT_EQ(green(px), g);
    EXPECT_EQ(blue(px), b);
    EXPECT_EQ(px >> 24, 0u) << "byte 3 is written as 0";
}

}  // namespace

TEST(Colour, FlatGreyAndPureColoursRoundTrip) {
    // grey level -> (R, G, B) of the plain conversion
    const int grey[][4] = {{0, 0, 0, 0},       {1, 0, 0, 0},       {17, 17, 17, 17},   {50, 50, 50, 50},
                           {64, 62, 63, 63},   {100, 100, 100, 100}, {128, 127, 127, 127}, {200, 200, 200, 200},
                           {254, 252, 253, 253}, {255, 254, 255, 255}};
    for (const auto& g : grey) {
        SCOPED_TRACE(g[0]);
        const uint32_t px = bgr(g[0], g[0], g[0]);
        Settings s;
        Frame out = filter(flat_frame(9, 7, px), 9, 7, s);
        for (uint32_t o : out) expect_rgb(o, g[1], g[2], g[3]);  // borders included: replaced taps equal c
    }
    expect_rgb(filter(flat_frame(3, 3, bgr(255, 0, 0)), 3, 3, Settings{})[4], 254, 0, 1);
    expect_rgb(filter(flat_frame(3, 3, bgr(0, 255, 0)), 3, 3, Settings{})[4], 0, 254, 1);
    expect_rgb(filter(flat_frame(3, 3, bgr(0, 0, 255)), 3, 3, Settings{})[4], 0, 0, 255);
}

TEST(Kernel, ImpulseIsSharpenedAndSpreadsOnlyWithinReach) {
    KernelRun k(13, 13, bgr(100, 100, 100), 100);
    k.luma[6 * 13 + 6] = 200;
    k.run();
    expect_rgb(k.at(6, 6), 103, 104, 104);  // eight terms of -31,513: s = -4
    expect_rgb(k.at(6, 7), 101, 101, 101);  // s = -1
    expect_rgb(k.at(6, 3), 100, 100, 100);
    expect_rgb(k.at(6, 9), 100, 100, 100);
    for (int i : {0, 12})
        for (int j : {0, 12}) expect_rgb(k.at(i, j), 100, 100, 100);
}

TEST(Kernel, WeakRippleIsRemovedWhole) {
    const int ripple[13] = {102, 102, 101, 100, 99, 99, 98, 98, 99, 99, 100, 101, 102};
    const int w = 39, h = 13;
    KernelRun k(w, h, 0, 0);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const int v = ripple[j % 13];
            k.src[i * w + j] = bgr(v, v, v);
            k.luma[i * w + j] = static_cast<uint8_t>(v);
        }
    k.run();
    // Expected output luma moves by -s; check the two worked pixels and the direction elsewhere.
    expect_rgb(k.at(6, 13), 98, 98, 98);
    expect_rgb(k.at(6, 18), 100, 103, 102);
    const int s[13] = {3, 2, 1, 0, -2, -3, -3, -3, -3, -2, 0, 1, 2};
    for (int j = 13; j <= 25; ++j) {
        const uint32_t in = k.src[6 * w + j];
        EXPECT_EQ(k.at(6, j), sorv::correct_pixel(in, s[j - 13])) << "column " << j;
    }
}

TEST(Kernel, ZeroLevelsGateEveryTermBySharp) {
    Settings zero;
    zero.level_f1 = zero.level_f2 = 0;
    zero.sharp = 0;
    // sharp 0: every pixel is the plain conversion of itself, whatever its neighbours.
    Frame src = random_frame(17, 11, 5);
    Frame out = filter(src, 17, 11, zero);
    for (size_t n = 0; n < src.size(); ++n) ASSERT_EQ(out[n], sorv::correct_pixel(src[n], 0)) << n;

    // sharp 2 on flat grey 128 (luma 127): eight terms of -8, s = -1.
    zero.sharp = 2;
    expect_rgb(filter(flat_frame(5, 5, bgr(128, 128, 128)), 5, 5, zero)[12], 128, 129, 129);
    KernelRun k(5, 5, bgr(128, 128, 128), 128);
    k.s = zero;
    k.run();
    expect_rgb(k.at(2, 2), 128, 129, 129);
    // Only band F1 at level 0: four terms of -8 and four equal to c: s = 0.
    zero.level_f2 = 70;
    expect_rgb(filter(flat_frame(5, 5, bgr(128, 128, 128)), 5, 5, zero)[12], 127, 127, 127);
    // c = 0 (black) gives s = 0: the sharpened terms are all zero.
    zero.level_f2 = 0;
    for (int sharp = 1; sharp <= 6; ++sharp) {
        zero.sharp = sharp;
        expect_rgb(filter(flat_frame(4, 4, bgr(1, 1, 1)), 4, 4, zero)[5], 0, 0, 0);
        expect_rgb(filter(flat_frame(4, 4, bgr(50, 50, 50)), 4, 4, zero)[5], 51, 51, 51);
    }
}

TEST(Kernel, ShowNoiseAmplifiesTheDifferenceAndClamps) {
    Settings s;
    s.show_noise = 1;
    for (bool in_place : {false, true}) {
        expect_rgb(filter(flat_frame(6, 4, bgr(128, 128, 128)), 6, 4, s, 1, in_place)[7], 132, 132, 132);
        expect_rgb(filter(flat_frame(6, 4, bgr(255, 255, 255)), 6, 4, s, 1, in_place)[7], 132, 127, 127);
        expect_rgb(filter(flat_frame(6, 4, bgr(255, 0, 0)), 6, 4, s, 1, in_place)[7], 132, 127, 122);
    }
    // A centre pixel whose colour is far from its luma-plane value: channels clamp independently.
    KernelRun k(13, 13, bgr(100, 100, 100), 100);
    k.src[6 * 13 + 6] = bgr(255, 100, 0);
    k.s.level_f1 = k.s.level_f2 = 0;
    k.s.sharp = 0;
    k.s.show_noise = 1;
    k.run();
    const uint32_t out = sorv::correct_pixel(bgr(255, 100, 0), 0);
    const int dr = 255 - red(out), dg = 100 - green(out), db = 0 - blue(out);
    expect_rgb(k.at(6, 6), std::clamp(127 + 5 * dr, 0, 255), std::clamp(127 + 5 * dg, 0, 255),
               std::clamp(127 + 5 * db, 0, 255));
}

TEST(Kernel, GateConstants) {
    const int32_t level[] = {0, 1, 3, 4, 10, 30, 50, 70, 100, -7};
    const int32_t base[] = {0, 10, 30, 40, 100, 300, 500, 700, 1000, -70};
    const int32_t slope[] = {0, 0, 0, 1, 3, 9, 16, 23, 33, -2};
    for (int n = 0; n < 10; ++n) {
        EXPECT_EQ(sorv::gate_base_of(level[n]), base[n]) << level[n];
        EXPECT_EQ(sorv::gate_slope_of(level[n]), slope[n]) << level[n];
    }
    // 10 x level leaves the 32-bit range: saturate.
    EXPECT_EQ(sorv::gate_base_of(214748364), 2147483640);
    EXPECT_EQ(sorv::gate_base_of(214748365), INT32_MAX);
    EXPECT_EQ(sorv::gate_base_of(INT32_MAX), INT32_MAX);
    EXPECT_EQ(sorv::gate_base_of(-214748365), INT32_MIN);
    EXPECT_EQ(sorv::gate_base_of(INT32_MIN), INT32_MIN);
    EXPECT_EQ(sorv::gate_slope_of(INT32_MAX), 715112054);
    EXPECT_EQ(sorv::gate_slope_of(INT32_MIN), -715112054);
}

TEST(Kernel, OneByOneAndThinFramesBehaveAsFlat) {
    // Every tap outside the frame takes c: a single pixel, a single row or column, and (interlaced)
    // one or two rows all equal the plain conversion on flat content.
    for (int interlace : {0, 1})
        for (auto wh : {std::pair{1, 1}, std::pair{5, 1}, std::pair{1, 5}, std::pair{5, 2}, std::pair{80, 2}}) {
            Settings s;
            s.interlace = interlace;
            Frame out = filter(flat_frame(wh.first, wh.second, bgr(64, 64, 64)), wh.first, wh.second, s);
            for (uint32_t o : out) expect_rgb(o, 62, 63, 63);
        }
}

namespace {

Frame mirrored(const Frame& f, int w, int h, bool horizontal) {
    Frame m(f.size());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            m[static_cast<size_t>(i) * w + j] = horizontal ? f[static_cast<size_t>(i) * w + (w - 1 - j)]
                                                            : f[static_cast<size_t>(h - 1 - i) * w + j];
    return m;
}

Frame transposed(const Frame& f, int w, int h) {
    Frame t(f.size());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) t[static_cast<size_t>(j) * h + i] = f[static_cast<size_t>(i) * w + j];
    return t;
}

}  // namespace

// The four directions must be the row, the column and two different diagonals, each band gated
// by its own sign sum: mirroring swaps the diagonals, transposing swaps row and column.
TEST(Kernel, MirroredAndTransposedFramesGiveMirroredAndTransposedResults) {
    const Settings cases[] = {
        {70, 70, 2, 0, 0, 0}, {5, 90, 6, 0, 0, 0}, {100, 3, 1, 0, 0, 0}, {40, 40, 4, 1, 0, 0}, {0, 0, 3, 0, 0, 0},
    };
    int n = 0;
    for (const Settings& s : cases) {
        for (auto wh : {std::pair{23, 17}, std::pair{31, 14}}) {
            const int w = wh.first, h = wh.second;
            SCOPED_TRACE(describe(s) + " " + std::to_string(w) + "x" + std::to_string(h));
            const Frame src = n++ % 2 ? random_frame(w, h, 100 + n) : noisy_picture(w, h, 100 + n);
            const Frame out = filter(src, w, h, s);
            EXPECT_EQ(filter(mirrored(src, w, h, true), w, h, s), mirrored(out, w, h, true));
            EXPECT_EQ(filter(mirrored(src, w, h, false), w, h, s), mirrored(out, w, h, false));
            if (!s.interlace) {
                EXPECT_EQ(filter(transposed(src, w, h), h, w, s), transposed(out, w, h));
            }
        }
    }
}

TEST(Kernel, GateThresholdSignSumAndRounding) {
    // |r| x 10 == T passes whole; one more is sharpened, and rounding floors after the negation.
    EXPECT_EQ(sorv::gate_term(2000, 0, 10, 0, 2), 2000);
    EXPECT_EQ(sorv::gate_term(-2000, 0, 10, 0, 2), -2000);
    EXPECT_EQ(sorv::gate_term(2001, 0, 10, 0, 2), -126);
    EXPECT_EQ(sorv::gate_term(-2001, 0, 10, 0, 2), 125);
    EXPECT_EQ(sorv::gate_term(1, 0, 0, 0, 1), -1);      // sharp x r = 1 -> -1
    EXPECT_EQ(sorv::gate_term(-1, 0, 0, 0, 1), 0);      // -1 -> 0
    EXPECT_EQ(sorv::gate_term(33, 0, 0, 0, 1), -2);     // 33 -> -2
    EXPECT_EQ(sorv::gate_term(0, 0, 0, 0, 5), 0);       // zero passes as zero
    // A sign sum of 31 at level 70 (base 700, slope 23) turns the threshold negative: sharpened.
    EXPECT_EQ(sorv::gate_term(64, 30, 700, 23, 2), 64);
    EXPECT_EQ(sorv::gate_term(64, -31, 700, 23, 2), -4);
    // Out-of-range script values wrap instead of trapping.
    EXPECT_EQ(sorv::gate_term(5000000, 0, INT32_MAX, 0, INT32_MAX), sorv::asr(sorv::wneg(sorv::wmul(INT32_MAX, 5000000)), 5));
}

TEST(Kernel, WrappingHelpers) {
    EXPECT_EQ(sorv::asr(-1, 16), -1);
    EXPECT_EQ(sorv::asr(65535, 16), 0);
    EXPECT_EQ(sorv::wmul(INT32_MAX, 2), -2);
    EXPECT_EQ(sorv::wabs(INT32_MIN), INT32_MIN);
    EXPECT_EQ(sorv::wadd(INT32_MAX, 1), INT32_MIN);
}

TEST(Cpu, LevelTableRunsFromScalarUpAndNamesEachLevelOnce) {
    // Each level's mask holds the ones below it, and the chooser, given that
    // mask, never picks a level above it.
    unsigned below = 0;
    std::string names;
    for (const sorv::CpuLevel& l : sorv::kCpuLevels) {
        EXPECT_EQ(l.mask & below, below) << l.name;
        below = l.mask;
        unsigned mask = 12345;
        ASSERT_TRUE(sorv::cpu_mask_for_level(l.name, &mask)) << l.name;
        EXPECT_EQ(mask, l.mask);
        sorv::KernelTable t;
        sorv::init_kernels(&t, l.mask);
        if ((l.mask & ~sorv::built_kernel_levels()) == 0) {
            EXPECT_STREQ(t.name, l.name) << "the capped level itself";
        }
        names += std::string(names.empty() ? "" : " ") + l.name;
    }
    EXPECT_EQ(names, "scalar sse2 avx2 avx512");
    EXPECT_STREQ(sorv::cpu_level_names(), "scalar, sse2, avx2 or avx512");
    unsigned mask = 0;
    EXPECT_FALSE(sorv::cpu_mask_for_level("avx", &mask));
    EXPECT_FALSE(sorv::cpu_mask_for_level("", &mask));
}

TEST(Colour, LumaOfSinglePixelsAtEveryLevel) {
    // (R, G, B) -> luma, with byte 3 ignored; runs of 1 and 67 equal pixels,
    // so that vector bodies and scalar tails both see each case.
    const int cases[][4] = {{0, 0, 0, 0},     {255, 255, 255, 255}, {128, 128, 128, 127}, {1, 1, 1, 0},
                            {2, 2, 2, 1},     {255, 0, 0, 76},      {0, 255, 0, 149},     {0, 0, 255, 29},
                            {100, 150, 200, 140}};
    for (const sorv::CpuLevel& level : sorv::kCpuLevels) {
        sorv::KernelTable t;
        sorv::init_kernels(&t, sorv::detect_cpu_flags() & level.mask);
        if (std::string(t.name) != level.name) continue;  // not offered here
        SCOPED_TRACE(t.name);
        for (const auto& c : cases)
            for (uint32_t byte3 : {0u, 0xFFu})
                for (int n : {1, 67}) {
                    const Frame px(n, bgr(c[0], c[1], c[2]) | byte3 << 24);
                    std::vector<uint8_t> luma(n, 0xEE);
                    t.luma_of(sorv::Layout::bgra)(px.data(), luma.data(), n, 0);
                    for (uint8_t y : luma) ASSERT_EQ(y, c[3]) << c[0] << "," << c[1] << "," << c[2] << " n " << n;
                }
        // Grey v gives v - 1 for 65 of the 256 levels, powers of two among them.
        Frame greys(256);
        for (int v = 0; v < 256; ++v) greys[v] = bgr(v, v, v);
        std::vector<uint8_t> luma(256);
        t.luma_of(sorv::Layout::bgra)(greys.data(), luma.data(), 256, 0);
        int lowered = 0;
        for (int v = 0; v < 256; ++v) lowered += luma[v] == v - 1;
        EXPECT_EQ(lowered, 65);
    }
}
