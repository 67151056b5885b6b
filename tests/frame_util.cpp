/*
 * Builds repeatable test frames and gives a one-call path through the engine. Rng advances a
 * 64-bit state on each call, and both random_frame and noisy_picture draw every pixel from an Rng
 * seeded by the caller, so one seed always yields the same frame. frame_hash folds each pixel's
 * four bytes into a 64-bit value, lowest byte first. engine_settings copies the test's literal
 * Settings into the engine's through the engine's own setting table. filter opens a sorv::Filter,
 * runs one frame through it and returns the result.
 */
#include "tests/frame_util.h"

#include <cstdio>
#include <stdexcept>

#include "engine/filter.h"

namespace sorv_test {

uint64_t Rng::next() {
    // The state advances by a fixed odd constant on each call, and the result is the state
    // scrambled by shifts and multiplies.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Frame random_frame(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * h);
    // Each pixel takes the low 32 bits of one draw, byte 3 included.
    for (auto& p : f) p = static_cast<uint32_t>(rng.next());
    return f;
}

Frame noisy_picture(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            // A horizontal ramp from 0 to about 200, plus 40 on alternate cells of an 8-row by
            // 11-column checkerboard. For example, at i = 8 and j = 0 the cell term is 40.
            int base = (j * 200) / (w > 1 ? w : 1) + ((i / 8 + j / 11) % 2) * 40;
            auto ch = [&](int off) {
                // Each channel gets its own noise from -12 to 12 and is clamped to 0 to 255.
                int v = base + off + static_cast<int>(rng.below(25)) - 12;
                return v < 0 ? 0 : (v > 255 ? 255 : v);
            };
            // Red is base+10, green is base and blue is base-10, each with its own noise; byte 3
            // is a random byte.
            f[static_cast<size_t>(i) * w + j] = bgr(ch(10), ch(0), ch(-10)) | (rng.below(256) << 24);
        }
    return f;
}

Frame flat_frame(int w, int h, uint32_t px) { return Frame(static_cast<size_t>(w) * h, px); }

uint64_t frame_hash(const Frame& f) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (uint32_t p : f)
        for (int k = 0; k < 4; ++k) {
            hash ^= (p >> (8 * k)) & 0xFF;
            hash *= 0x100000001B3ull;
        }
    return hash;
}

sorv::Settings engine_settings(const Settings& s) {
    const int32_t values[sorv::kSettingCount] = {s.level_f1,   s.level_f2,  s.sharp,
                                                 s.interlace, s.show_noise, s.disable};  // the table's order
    sorv::Settings e;
    // The values are written through each table row's member pointer, so the values array must
    // follow kSettings' order.
    for (int k = 0; k < sorv::kSettingCount; ++k) e.*sorv::kSettings[k].field = values[k];
    return e;
}

Frame filter(const Frame& src, int w, int h, const Settings& s, int workers, bool in_place) {
    sorv::Filter f;
    const sorv::Status st = f.open(w, h, workers);
    // A size the engine refuses throws, carrying the status's text.
    if (st != sorv::Status::ok) throw std::runtime_error(sorv::status_text(st));
    // When not in place, the output is filled with a fixed word, so any pixel the filter skips
    // stays visible.
    Frame out = in_place ? src : Frame(src.size(), 0xDEADBEEF);
    const uint32_t* in = in_place ? out.data() : src.data();
    f.run(engine_settings(s), in, out.data());
    return out;
}

std::string describe(const Settings& s) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "f1=%d f2=%d sharp=%d interlace=%d show_noise=%d disable=%d", s.level_f1,
                  s.level_f2, s.sharp, s.interlace, s.show_noise, s.disable);
    return buf;
}

}  // namespace sorv_test
