// Frames for the module tests, made from seeds in exactly the same way by the
// native generator of expected hashes and by the Windows test host, so the
// module's output can be compared with the native engine's without sample files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorv_wintest {

// splitmix64
inline uint64_t next_random(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Gradients and blocky edges with noise, like video; byte 3 random (ignored on input).
inline std::vector<uint32_t> make_frame(int w, int h, uint64_t seed) {
    std::vector<uint32_t> f(static_cast<size_t>(w) * static_cast<size_t>(h));
    uint64_t s = seed;
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const uint64_t r = next_random(s);
            const int base = (j * 180) / (w > 1 ? w : 1) + ((i / 7 + j / 9) % 2) * 50;
            uint32_t px = static_cast<uint32_t>(r >> 56) << 24;
            for (int c = 0; c < 3; ++c) {
                int v = base + 20 * (c - 1) + static_cast<int>((r >> (8 * c)) & 31) - 16;
                px |= static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)) << (8 * c);
            }
            f[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)] = px;
        }
    return f;
}

// FNV-1a over the pixels' bytes.
inline uint64_t frame_hash(const uint32_t* p, size_t n) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            hash ^= (p[i] >> (8 * k)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    return hash;
}

// One line of the expected-hash file:
// width height seed level_f1 level_f2 sharp interlace show_noise disable hash
struct FrameCase {
    int w, h;
    unsigned long long seed;
    int level_f1, level_f2, sharp, interlace, show_noise, disable;
    unsigned long long hash;
};
#define SORV_FRAME_CASE_FORMAT "%d %d %llu %d %d %d %d %d %d %llx"

}  // namespace sorv_wintest
