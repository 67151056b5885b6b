// The frame every benchmark filters: a gradient with noise, 1920x1080 unless
// another size is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorv_bench {

constexpr int kW = 1920, kH = 1080;

inline std::vector<uint32_t> noisy_frame(int w = kW, int h = kH) {
    std::vector<uint32_t> f(static_cast<size_t>(w) * static_cast<size_t>(h));
    uint32_t s = 12345;
    for (size_t i = 0; i < f.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        const uint32_t grey = static_cast<uint32_t>((i % w) * 200 / w) + (s >> 28);
        f[i] = grey | (grey + 3) << 8 | (grey + 7) << 16;
    }
    return f;
}

}  // namespace sorv_bench
