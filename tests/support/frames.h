// Frames for every test program (native, Windows, frei0r): generation from
// seeds, hashing and comparison. Header-only and free of the engine, so the
// Windows test host, which only loads the built module, can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorv_test {

using Frame = std::vector<uint32_t>;

inline uint32_t bgr(int r, int g, int b) {
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
}
inline int red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return p & 0xFF; }

// Deterministic pseudo-random source (splitmix64): the same numbers on every
// machine and bitness.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// Random pixels, byte 3 random too (it must be ignored on input).
inline Frame random_frame(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (auto& p : f) p = static_cast<uint32_t>(rng.next());
    return f;
}

// A noisy picture: smooth gradients and blocky edges plus noise, closer to
// video than pure noise; byte 3 random.
inline Frame noisy_picture(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            const int base = (j * 200) / (w > 1 ? w : 1) + ((i / 8 + j / 11) % 2) * 40;
            auto ch = [&](int off) {
                const int v = base + off + static_cast<int>(rng.below(25)) - 12;
                return v < 0 ? 0 : (v > 255 ? 255 : v);
            };
            // One statement each: the draws' order is part of the seed's frame.
            const int b = ch(-10), g = ch(0), r = ch(10);
            const uint32_t alpha = rng.below(256);
            f[static_cast<size_t>(i) * static_cast<size_t>(w) + static_cast<size_t>(j)] = bgr(r, g, b) | alpha << 24;
        }
    return f;
}

inline Frame flat_frame(int w, int h, uint32_t px) { return Frame(static_cast<size_t>(w) * static_cast<size_t>(h), px); }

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
inline uint64_t frame_hash(const Frame& f) { return frame_hash(f.data(), f.size()); }

// Index of the first pixel that differs, or -1.
inline long first_difference(const uint32_t* a, const uint32_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

}  // namespace sorv_test
