// The engine's plane path on its own, for the plug-in's tests: planes read
// from stdin, filtered, written to stdout.
//
// Usage: plane_ref W H BITS F1 F2 SHARP INTERLACE SHOW_NOISE
// Input: planes of W x H samples one after another (bytes for 8 bits, else
// little-endian 16-bit words), rows packed; output: the filtered planes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/filter.h"

int main(int argc, char** argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: plane_ref W H BITS F1 F2 SHARP INTERLACE SHOW_NOISE\n");
        return 2;
    }
    sorv::FrameFormat format;
    format.width = std::atoi(argv[1]);
    format.height = std::atoi(argv[2]);
    format.bits = std::atoi(argv[3]);
    format.layout = format.bits == 8 ? sorv::Layout::plane8 : sorv::Layout::plane16;
    sorv::Settings s;
    s.level_f1 = std::atoi(argv[4]);
    s.level_f2 = std::atoi(argv[5]);
    s.sharp = std::atoi(argv[6]);
    s.interlace = std::atoi(argv[7]);
    s.show_noise = std::atoi(argv[8]);

    sorv::Filter filter;
    const sorv::Status st = filter.open(format, 1);
    if (st != sorv::Status::ok) {
        std::fprintf(stderr, "plane_ref: %s\n", sorv::status_text(st));
        return 2;
    }
    const int bytes = format.bits == 8 ? 1 : 2;  // samples as stored: little-endian on these machines
    const std::size_t row = static_cast<std::size_t>(format.width) * bytes;
    std::vector<unsigned char> in(row * format.height), out(in.size());
    while (std::fread(in.data(), 1, in.size(), stdin) == in.size()) {
        filter.run(s, in.data(), static_cast<ptrdiff_t>(row), out.data(), static_cast<ptrdiff_t>(row));
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) return 1;
    }
    return std::ferror(stdin) ? 1 : 0;
}
