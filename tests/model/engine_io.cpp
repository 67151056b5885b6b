// Filters frames read from stdin through the engine's public entry and writes
// the results to stdout, so an outside model can be compared with the engine.
//
// Input, repeated until end of file, all little-endian: int32 w, h, bits,
// level_f1, level_f2, sharp, interlace, show_noise, disable, workers; then
// w*h samples: uint32 BGRA pixels for bits 0, bytes of one plane for bits 8,
// uint16 words of one plane for bits 9 to 16. Output per case: w*h samples
// of the same kind. Exit 0 at a clean end of input, 2 on a truncated or
// unreasonable case.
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
    static_assert(sizeof(uint32_t) == 4 && sizeof(uint16_t) == 2, "samples are read as they lie (little-endian)");
    for (long index = 0;; ++index) {
        unsigned char head[10 * 4];
        size_t got = std::fread(head, 1, sizeof head, stdin);
        if (got == 0 && std::feof(stdin)) return 0;
        if (got != sizeof head) {
            std::fprintf(stderr, "engine_io: case %ld: header cut short (%zu of %zu bytes)\n", index, got,
                         sizeof head);
            return 2;
        }
        int32_t v[10];
        for (int k = 0; k < 10; ++k) v[k] = le32(head + 4 * k);
        const int32_t w = v[0], h = v[1], bits = v[2], workers = v[9];
        if (w < 0 || h < 0 || int64_t(w) * h > (int64_t(1) << 26) || workers < 1 || workers > 64 ||
            !(bits == 0 || (bits >= 8 && bits <= 16))) {
            std::fprintf(stderr,
                         "engine_io: case %ld: bad size %dx%d, bits %d or workers %d; give w, h >= 0, bits 0 or "
                         "8..16 and workers 1..64\n",
                         index, w, h, bits, workers);
            return 2;
        }
        sorv::FrameFormat format{bits == 0 ? sorv::Layout::bgra : bits == 8 ? sorv::Layout::plane8
                                                                           : sorv::Layout::plane16,
                                 w, h, bits == 0 ? 8 : bits};
        const size_t bytes = size_t(w) * size_t(h) * size_t(format.bytes_per_sample());
        std::vector<unsigned char> src(bytes), dst(bytes, 0);
        if (!read_exact(src.data(), bytes)) {
            std::fprintf(stderr, "engine_io: case %ld: samples cut short\n", index);
            return 2;
        }

        sorv::Settings s;  // the header's six settings are in the table's order
        for (int k = 0; k < sorv::kSettingCount; ++k) s.*sorv::kSettings[k].field = v[3 + k];
        if (bytes > 0) {  // an empty frame has nothing to filter (and no filter can be made for it)
            sorv::Filter filter;
            const sorv::Status st = filter.open(format, workers);
            if (st != sorv::Status::ok) {
                std::fprintf(stderr, "engine_io: case %ld: %s\n", index, sorv::status_text(st));
                return 2;
            }
            const std::ptrdiff_t stride = std::ptrdiff_t{w} * format.bytes_per_sample();
            filter.run(s, src.data(), stride, dst.data(), stride);
        }
        if (bytes && std::fwrite(dst.data(), 1, bytes, stdout) != bytes) {
            std::fprintf(stderr, "engine_io: case %ld: could not write the result\n", index);
            return 2;
        }
    }
}
