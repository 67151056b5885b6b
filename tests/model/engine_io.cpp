// Filters frames read from stdin through the engine's public entry and writes
// the results to stdout, so an outside model can be compared with the engine.
//
// Input, repeated until end of file, all little-endian: int32 w, h, level_f1,
// level_f2, sharp, interlace, show_noise, disable, workers; then w*h uint32
// pixels. Output per case: w*h uint32 pixels. Exit 0 at a clean end of input,
// 2 on a truncated or unreasonable case.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/filter.h"

namespace {

bool read_exact(void* buf, size_t bytes) {
    return bytes == 0 || std::fread(buf, 1, bytes, stdin) == bytes;
}

int32_t le32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

}  // namespace

int main() {
    for (long index = 0;; ++index) {
        unsigned char head[9 * 4];
        size_t got = std::fread(head, 1, sizeof head, stdin);
        if (got == 0 && std::feof(stdin)) return 0;
        if (got != sizeof head) {
            std::fprintf(stderr, "engine_io: case %ld: header cut short (%zu of %zu bytes)\n", index, got,
                         sizeof head);
            return 2;
        }
        int32_t v[9];
        for (int k = 0; k < 9; ++k) v[k] = le32(head + 4 * k);
        const int32_t w = v[0], h = v[1];
        if (w < 0 || h < 0 || int64_t(w) * h > (int64_t(1) << 26) || v[8] < 1 || v[8] > 64) {
            std::fprintf(stderr, "engine_io: case %ld: bad size %dx%d or workers %d; give w, h >= 0 and workers 1..64\n",
                         index, w, h, v[8]);
            return 2;
        }
        const size_t n = size_t(w) * size_t(h);
        std::vector<unsigned char> raw(n * 4);
        if (!read_exact(raw.data(), raw.size())) {
            std::fprintf(stderr, "engine_io: case %ld: pixels cut short\n", index);
            return 2;
        }
        std::vector<uint32_t> src(n), dst(n, 0);
        for (size_t i = 0; i < n; ++i) src[i] = static_cast<uint32_t>(le32(&raw[4 * i]));

        sorv::Settings s;  // the header's six settings are in the table's order
        for (int k = 0; k < sorv::kSettingCount; ++k) s.*sorv::kSettings[k].field = v[2 + k];
        if (n > 0) {  // an empty frame has nothing to filter (and no filter can be made for it)
            sorv::Filter filter;
            const sorv::Status st = filter.open(w, h, v[8]);
            if (st != sorv::Status::ok) {
                std::fprintf(stderr, "engine_io: case %ld: %s\n", index, sorv::status_text(st));
                return 2;
            }
            filter.run(s, src.data(), dst.data());
        }

        for (size_t i = 0; i < n; ++i) {
            const uint32_t p = dst[i];
            raw[4 * i] = static_cast<unsigned char>(p);
            raw[4 * i + 1] = static_cast<unsigned char>(p >> 8);
            raw[4 * i + 2] = static_cast<unsigned char>(p >> 16);
            raw[4 * i + 3] = static_cast<unsigned char>(p >> 24);
        }
        if (n && std::fwrite(raw.data(), 1, raw.size(), stdout) != raw.size()) {
            std::fprintf(stderr, "engine_io: case %ld: could not write the result\n", index);
            return 2;
        }
    }
}
