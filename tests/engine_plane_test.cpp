// The engine's plane path through the filter: the scalar reference's bytes at
// every level, depth, stride and worker count; the depth scaling; bypass and
// strided BGRA.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/cpu.h"
#include "engine/filter.h"
#include "engine/kernel.h"
#include "engine/worker_pool.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;

namespace {

// A plane of w x h samples of `bits` bits, rows `stride` bytes apart, padding filled with 0xEE.
struct Plane {
    // Layout follows the depth: 8 bits gives plane8 and any other depth gives plane16, whose
    // samples take two bytes each.
    sorv::FrameFormat format;
    // Bytes from one row start to the next: the row's sample bytes plus pad. For example, 7
    // samples at 16 bits with pad 6 give 7*2+6 = 20.
    std::ptrdiff_t stride;
    // Every byte starts as 0xEE, so padding that nothing writes keeps that value and can be
    // compared.
    std::vector<uint8_t> bytes;

    Plane(int w, int h, int bits, int pad)
        : format{bits == 8 ? sorv::Layout::plane8 : sorv::Layout::plane16, w, h, bits},
          stride(std::ptrdiff_t{w} * format.bytes_per_sample() + pad),
          bytes(static_cast<size_t>(stride) * h, 0xEE) {}

    // A 16-bit sample is read with the low byte first; an 8-bit one is read as its single byte.
    uint32_t get(int i, int j) const {
        const uint8_t* p = bytes.data() + i * stride + j * format.bytes_per_sample();
        return format.layout == sorv::Layout::plane8 ? p[0] : uint32_t(p[0]) | uint32_t(p[1]) << 8;
    }
    void set(int i, int j, uint32_t v) {
        // set keeps only the low 8 or 16 bits of v. The 16-bit word goes through memcpy, so the
        // row's address needs no particular alignment.
        uint8_t* p = bytes.data() + i * stride + j * format.bytes_per_sample();
        if (format.layout == sorv::Layout::plane8) {
            p[0] = static_cast<uint8_t>(v);
        } else {
            const uint16_t word = static_cast<uint16_t>(v);
            std::memcpy(p, &word, 2);
        }
    }
};

// A noisy picture's green bytes as the top bits, random low bits.
Plane picture(int w, int h, int bits, int pad, uint64_t seed) {
    // The 8-bit case shifts by 0 and draws below(1), which is always 0, so those samples are
    // exactly the green bytes. At 10 bits, a green of 0x80 becomes 0x200 plus a value from 0 to 3.
    Plane p(w, h, bits, pad);
    const Frame px = noisy_picture(w, h, seed);
    Rng rng(seed);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
            p.set(i, j, green(px[static_cast<size_t>(i) * w + j]) << (bits - 8) | rng.below(1u << (bits - 8)));
    return p;
}

// The definition: the scalar kernels row by row, no driver.
Plane reference(const Plane& src, const Settings& s) {
    // A kernel table filled by init_kernels with 0 gives the kernels this test treats as the
    // definition. Every level's driven output must match them byte for byte.
    sorv::KernelTable scalar;
    sorv::init_kernels(&scalar, 0);
    const sorv::FrameFormat& f = src.format;
    // The output starts as a copy of the source, so its padding matches the source's, and on
    // disable the whole plane is the source.
    Plane out = src;
    // The luma buffer has one byte per sample with no row padding, so row i starts at i*width.
    std::vector<uint8_t> luma(static_cast<size_t>(f.width) * f.height);
    if (s.disable) return out;
    // Each row is reduced to 8-bit luma by shifting it down by bits-8. All rows are done before
    // any output row.
    for (int i = 0; i < f.height; ++i)
        scalar.luma_of(f.layout)(src.bytes.data() + i * src.stride, luma.data() + static_cast<size_t>(i) * f.width,
                                 f.width, f.bits - 8);
    // The parameters are built only after the whole luma plane exists, so every row_of call below
    // sees all of it.
    const sorv::KernelParams p = sorv::kernel_params(f, src.bytes.data(), src.stride, out.bytes.data(), out.stride,
                                                     luma.data(), s.level_f1, s.level_f2, s.sharp, s.interlace,
                                                     s.show_noise);
    // The rows run in order on this thread: the single-threaded reference that every worker count
    // and in-place run must equal.
    for (int i = 0; i < f.height; ++i) scalar.row_of(f.layout)(p, i);
    return out;
}

Plane run(const Plane& src, const Settings& s, int workers, bool in_place) {
    sorv::Filter f;
    // open takes the plane's own format; the worker count is how many the test asks for.
    EXPECT_EQ(f.open(src.format, workers), sorv::Status::ok);
    Plane out = src;
    // Comparing whole byte vectors, padding included, also proves the filter leaves every padding
    // byte alone.
    if (!in_place) std::fill(out.bytes.begin(), out.bytes.end(), 0xEE);  // padding as the source's
    // In place, out already holds the source and serves as both input and output. Otherwise the
    // source's bytes are read and out is written.
    f.run(engine_settings(s), in_place ? out.bytes.data() : src.bytes.data(), src.stride, out.bytes.data(),
          out.stride);
    return out;
}

}  // namespace

// Covers each CPU level offered, four depths, four sizes, two paddings and four settings, each run
// against one reference at 1 and 4 workers, in place and not.
TEST(Plane, ScalarBytesAtEveryLevelDepthStrideAndWorkerCount) {
    sorv::set_pool_threads(3);
    // Fields in order are f1, f2, sharp, interlace, show_noise and disable. The third case uses
    // values outside any usual range, and the last one bypasses.
    const Settings cases[] = {{70, 70, 2, 0, 0, 0}, {35, 90, 5, 1, 1, 0}, {-3000, 250, 9999, 1, 0, 0},
                              {100, 100, 6, 0, 0, 1}};
    for (const sorv::CpuLevel& level : sorv::kCpuLevels) {
        sorv::set_cpu_mask(level.mask);
        // Once the mask is set, a level whose name differs from the active table is not available
        // on this machine and is skipped.
        if (std::strcmp(sorv::active_kernels().name, level.name) != 0) continue;  // not offered here
        for (int bits : {8, 10, 12, 16})
            for (const auto& [w, h] : {std::pair{1, 1}, {7, 3}, {61, 37}, {97, 45}})
                for (int pad : {0, 6})
                    for (const Settings& s : cases) {
                        SCOPED_TRACE(std::string(level.name) + " " + std::to_string(bits) + "-bit " +
                                     std::to_string(w) + "x" + std::to_string(h) + " pad " + std::to_string(pad) +
                                     " " + describe(s));
                        // The seed depends on size and depth only. For 61x37 at 10 bits it is
                        // 61*131+10 = 8001.
                        const Plane src = picture(w, h, bits, pad, static_cast<uint64_t>(w * 131 + bits));
                        const Plane want = reference(src, s);
                        for (int workers : {1, 4})
                            for (bool in_place : {false, true})
                                ASSERT_EQ(run(src, s, workers, in_place).bytes, want.bytes)
                                    << workers << " workers, in place " << in_place;
                    }
    }
    // Restores the full CPU mask and the default pool size so later tests see the engine
    // unchanged.
    sorv::set_cpu_mask(~0u);
    sorv::set_pool_threads(-1);
}

// 10-bit samples whose low bits are zero give four times the 8-bit result, but
// where the 8-bit one is clamped at its top; a zero correction keeps low bits.
TEST(Plane, DepthScalesTheEightBitResult) {
    const int w = 53, h = 29;
    for (const Settings& s : {Settings{70, 70, 2, 0, 0, 0}, Settings{90, 20, 6, 1, 1, 0}}) {
        const Plane p8 = picture(w, h, 8, 0, 5);
        // The 10-bit plane is the 8-bit one shifted left by 2, so its two low bits are zero
        // everywhere.
        Plane p10(w, h, 10, 0);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) p10.set(i, j, p8.get(i, j) << 2);
        const Plane o8 = run(p8, s, 2, false), o10 = run(p10, s, 2, false);
        int clamped = 0;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const uint32_t a = o8.get(i, j), b = o10.get(i, j);
                // An 8-bit result of 255 may be a clamp: the 10-bit result only has to land in its
                // top four values, 1020 to 1023.
                if (a == 255) {
                    ++clamped;
                    EXPECT_TRUE(b >= 1020 && b <= 1023) << i << "," << j << ": " << b;
                } else {
                    // Anywhere else the 10-bit result is exactly four times the 8-bit one, so 100
                    // becomes 400.
                    ASSERT_EQ(b, a * 4) << i << "," << j;
                }
            }
        // With 53x29 samples, fewer than 384 may be clamped, so the exact check covers most of the
        // plane.
        EXPECT_LT(clamped, w * h / 4);
    }
    // Flat: every correction is 0, and samples keep their low bits.
    Plane flat(9, 5, 12, 2);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 9; ++j) flat.set(i, j, 0x7A5 + j);
    // Default settings on this 12-bit plane with pad 2 must return every byte unchanged, padding
    // included.
    EXPECT_EQ(run(flat, Settings{}, 1, false).bytes, flat.bytes);
}

TEST(Plane, BypassCopiesRowsAndFormatsAreChecked) {
    Plane src = picture(13, 4, 16, 3, 9);
    Plane out(13, 4, 16, 3);
    // Filling the output with 0x11 makes any write outside the samples show up.
    std::fill(out.bytes.begin(), out.bytes.end(), 0x11);
    sorv::Filter f;
    ASSERT_EQ(f.open(src.format, 1), sorv::Status::ok);
    // The last field, disable, is 1, so this run only copies rows.
    f.run(engine_settings(Settings{70, 70, 2, 0, 0, 1}), src.bytes.data(), src.stride, out.bytes.data(), out.stride);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 13; ++j) ASSERT_EQ(out.get(i, j), src.get(i, j));
        // Each row holds 13 two-byte samples, which is 26 bytes, and the stride is 29 with pad 3,
        // so bytes 26 to 28 of each row are padding.
        for (int k = 26; k < 29; ++k) EXPECT_EQ(out.bytes[i * 29 + k], 0x11) << "padding written";
    }
    // Plane16 with 17 or 7 bits, and plane8 with 10 bits, must all be refused.
    EXPECT_EQ(f.open(sorv::FrameFormat{sorv::Layout::plane16, 4, 4, 17}, 1), sorv::Status::bad_format);
    EXPECT_EQ(f.open(sorv::FrameFormat{sorv::Layout::plane16, 4, 4, 7}, 1), sorv::Status::bad_format);
    EXPECT_EQ(f.open(sorv::FrameFormat{sorv::Layout::plane8, 4, 4, 10}, 1), sorv::Status::bad_format);
    // The refused opens leave the filter closed, and width reports 0.
    EXPECT_EQ(f.width(), 0) << "left closed";
}

// BGRA rows with a stride, bottom-up included, give the packed frame's bytes.
TEST(Plane, StridedBgraEqualsPacked) {
    const int w = 37, h = 21;
    const Frame src = noisy_picture(w, h, 11);
    const Frame want = filter(src, w, h, Settings{});
    // For w = 37 this is 160 bytes per row: 148 bytes of pixels and 12 of padding.
    const std::ptrdiff_t stride = (w + 3) * 4;
    std::vector<uint8_t> in(static_cast<size_t>(stride) * h), out(in.size(), 0);
    // Stored bottom-up: the top row last.
    for (int i = 0; i < h; ++i) std::memcpy(&in[(h - 1 - i) * stride], &src[static_cast<size_t>(i) * w], w * 4);
    sorv::Filter f;
    // This is the BGRA form of open, with 3 workers.
    ASSERT_EQ(f.open(w, h, 3), sorv::Status::ok);
    // Starting at the last stored row and stepping by -stride walks the buffer upward, so the
    // filter's row 0 is the picture's top row.
    f.run(engine_settings(Settings{}), &in[(h - 1) * stride], -stride, &out[(h - 1) * stride], -stride);
    // Output row i sits at stored row h-1-i and must equal the packed result's row i.
    for (int i = 0; i < h; ++i)
        ASSERT_EQ(std::memcmp(&out[(h - 1 - i) * stride], &want[static_cast<size_t>(i) * w], w * 4), 0) << "row " << i;
}
