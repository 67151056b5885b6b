// Fuzz target: arbitrary frame sizes and settings through the engine's filter,
// with every kernel level and several worker counts, in place or not. Every
// combination must give the bytes of the scalar kernel on one worker, and
// nothing may be written outside the frame.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/cpu_level.h"
#include "engine/filter.h"

namespace {

constexpr uint32_t kGuard = 0xC0FFEE11u;
constexpr int kGuardPixels = 16;

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t u32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(take()) << (8 * k);
        return v;
    }
    uint8_t take() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

std::vector<uint32_t> run_once(const std::vector<uint32_t>& pixels, int w, int h, const sorv::Settings& s,
                               int workers, bool in_place) {
    const size_t n = static_cast<size_t>(w) * h;
    sorv::Filter filter;
    if (filter.open(w, h, workers) != sorv::Status::ok) std::abort();
    std::vector<uint32_t> out(n + 2 * kGuardPixels, kGuard);
    uint32_t* dst = out.data() + kGuardPixels;
    if (in_place && n) std::memcpy(dst, pixels.data(), n * 4);
    filter.run(s, in_place ? dst : pixels.data(), dst);
    for (int k = 0; k < kGuardPixels; ++k)
        if (out[k] != kGuard || out[out.size() - 1 - k] != kGuard) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const int w = 1 + in.take() % 72;  // past the widest vector plus both reaches
    const int h = 1 + in.take() % 40;
    sorv::Settings s;
    s.level_f1 = static_cast<int32_t>(in.u32());
    s.level_f2 = static_cast<int32_t>(in.u32());
    s.sharp = static_cast<int32_t>(in.u32());
    const uint8_t flags = in.take();
    s.interlace = flags & 1;
    s.show_noise = (flags >> 1) & 1;
    s.bypass = (flags & 0x1C) == 0x1C;  // rarely: bypass
    const bool in_place = (flags >> 5) & 1;
    const int workers = 1 + (in.take() % 6);

    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (in.n)
        for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = in.u32() ^ static_cast<uint32_t>(k * 0x9E3779B9u);

    sorv::set_cpu_mask(0);
    const auto want = run_once(pixels, w, h, s, 1, false);
    const char* levels[] = {"sse2", "avx2", "avx512"};
    for (const char* level : levels) {
        unsigned mask = 0;
        sorv::cpu_mask_for_level(level, &mask);
        if ((sorv::detect_cpu_flags() & mask) != mask) continue;
        sorv::set_cpu_mask(mask);
        if (run_once(pixels, w, h, s, workers, in_place) != want) std::abort();
        if (run_once(pixels, w, h, s, 1, !in_place) != want) std::abort();
    }
    return 0;
}
