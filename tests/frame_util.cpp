#include "tests/frame_util.h"

#include <cstdio>
#include <stdexcept>

#include "engine/driver.h"

namespace sorv_test {

uint64_t Rng::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Frame random_frame(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * h);
    for (auto& p : f) p = static_cast<uint32_t>(rng.next());
    return f;
}

Frame noisy_picture(int w, int h, uint64_t seed) {
    Rng rng(seed);
    Frame f(static_cast<size_t>(w) * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            int base = (j * 200) / (w > 1 ? w : 1) + ((i / 8 + j / 11) % 2) * 40;
            auto ch = [&](int off) {
                int v = base + off + static_cast<int>(rng.below(25)) - 12;
                return v < 0 ? 0 : (v > 255 ? 255 : v);
            };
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

Frame filter(const Frame& src, int w, int h, const Settings& s, int workers, bool in_place) {
    sorv::FilterInstanceData fi{};
    sorv::init_instance(&fi);
    fi.level_f1 = s.level_f1;
    fi.level_f2 = s.level_f2;
    fi.sharp = s.sharp;
    fi.interlace = s.interlace;
    fi.show_noise = s.show_noise;
    fi.disable = s.disable;
    if (sorv::start_instance(&fi, int64_t{4} * w * h, w, h) != 0) throw std::runtime_error("start failed");
    Frame out = in_place ? src : Frame(src.size(), 0xDEADBEEF);
    const uint32_t* in = in_place ? out.data() : src.data();
    sorv::run_with_workers(&fi, in, w, h, out.data(), workers);
    sorv::end_instance(&fi);
    return out;
}

std::string describe(const Settings& s) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "f1=%d f2=%d sharp=%d interlace=%d show_noise=%d disable=%d", s.level_f1,
                  s.level_f2, s.sharp, s.interlace, s.show_noise, s.disable);
    return buf;
}

}  // namespace sorv_test
