// Writes the native engine's output hashes for the module tests' frames, one
// case a line (frame_cases.h), for the Windows test host to compare against.
#include <cstdio>

#include "engine/filter.h"
#include "tests/support/frames.h"
#include "tests/win/frame_cases.h"

int main() {
    using namespace sorv_wintest;
    static const int sizes[][2] = {{1, 1}, {2, 3}, {13, 1}, {1, 13}, {17, 13}, {64, 48}, {101, 37}, {320, 240}};
    // level_f1, level_f2, sharp, interlace, show_noise, disable: defaults, the dialog's
    // ends, values no dialog allows (scripts store them unchecked), and the two modes.
    static const int settings[][6] = {
        {70, 70, 2, 0, 0, 0},   {0, 100, 6, 1, 0, 0},  {250, -40, -3, 0, 0, 0},  {35, 90, 4, 0, 1, 0},
        {70, 70, 2, 1, 0, 1},   {100, 0, 0, 7, 1, 0},  {2147483647, -2147483647 - 1, 1000, 0, 0, 0},
    };
    unsigned long long seed = 1;
    for (const auto& size : sizes)
        for (const auto& s : settings) {
            const int w = size[0], h = size[1];
            std::vector<uint32_t> src = sorv_test::noisy_picture(w, h, seed), dst(src.size());
            sorv::Settings settings;  // the cases' six values are in the table's order
            for (int k = 0; k < sorv::kSettingCount; ++k) settings.*sorv::kSettings[k].field = s[k];
            sorv::Filter filter;
            const sorv::Status st = filter.open(w, h, 1);
            if (st != sorv::Status::ok) {
                std::fprintf(stderr, "win_expected: %dx%d: %s\n", w, h, sorv::status_text(st));
                return 1;
            }
            filter.run(settings, src.data(), dst.data());
            std::printf(SORV_FRAME_CASE_FORMAT "\n", w, h, seed, s[0], s[1], s[2], s[3], s[4], s[5],
                        static_cast<unsigned long long>(sorv_test::frame_hash(dst)));
            ++seed;
        }
    return 0;
}
