// The frame cases of the module tests: written by the native generator of
// expected hashes (frames from tests/support/frames.h, through the native
// engine), read back by the Windows test host, which filters the same frames
// through the module.
#pragma once

namespace sorv_wintest {

// One line of the expected-hash file:
// width height seed level_f1 level_f2 sharp interlace show_noise disable hash
struct FrameCase {
    int w, h;
    unsigned long long seed;
    int level_f1, level_f2, sharp, interlace, show_noise, disable;
    unsigned long long hash;
};
#define SORV_FRAME_CASE_FORMAT "%d %d %llu %d %d %d %d %d %d %llx"

}  // namespace sorv_wintest
