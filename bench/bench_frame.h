// The frame every benchmark filters: a 1920x1080 gradient with noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorv_bench {

constexpr int kW = 1920, kH = 1080;

inline std::vector<uint32_t> noisy_frame() {
    std::vector<uint32_t> f(static_cast<size_t>(kW) * kH);
    uint32_t s = 12345;
    for (size_t i = 0; i < f.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        const uint32_t grey = static_cast<uint32_t>((i % kW) * 200 / kW) + (s >> 28);
        f[i] = grey | (grey + 3) << 8 | (grey + 7) << 16;
    }
    return f;
}

}  // namespace sorv_bench
