// Frames for tests: generation from seeds, hashing, and a one-call wrapper
// around the engine's filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/settings.h"

namespace sorv_test {

using Frame = std::vector<uint32_t>;

inline uint32_t bgr(int r, int g, int b) {
    return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
}
inline int red(uint32_t p) { return (p >> 16) & 0xFF; }
inline int green(uint32_t p) { return (p >> 8) & 0xFF; }
inline int blue(uint32_t p) { return p & 0xFF; }

// Deterministic pseudo-random source (splitmix64).
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed) {}
    uint64_t next();
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// Random pixels, byte 3 random too (it must be ignored on input).
Frame random_frame(int w, int h, uint64_t seed);
// A noisy picture: smooth gradients and edges plus noise, closer to video than pure noise.
Frame noisy_picture(int w, int h, uint64_t seed);
Frame flat_frame(int w, int h, uint32_t px);

// FNV-1a over the frame's bytes.
uint64_t frame_hash(const Frame& f);

// Settings as a literal: {level_f1, level_f2, sharp, interlace, show_noise, disable}.
struct Settings {
    int32_t level_f1 = 70, level_f2 = 70, sharp = 2, interlace = 0, show_noise = 0, disable = 0;
};
sorv::Settings engine_settings(const Settings& s);

// The frame through a filter opened for w x h with `workers` workers.
Frame filter(const Frame& src, int w, int h, const Settings& s, int workers = 1, bool in_place = false);

std::string describe(const Settings& s);

}  // namespace sorv_test
