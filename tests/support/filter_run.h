// Frames through the engine for the native tests: settings as literals and a
// one-call wrapper around the engine's filter.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"
#include "tests/support/frames.h"

namespace sorv_test {

// Settings as a literal: {level_f1, level_f2, sharp, interlace, show_noise, disable}.
struct Settings {
    int32_t level_f1 = 70, level_f2 = 70, sharp = 2, interlace = 0, show_noise = 0, disable = 0;
};
sorv::Settings engine_settings(const Settings& s);

// The frame through a filter opened for w x h with `workers` workers.
Frame filter(const Frame& src, int w, int h, const Settings& s, int workers = 1, bool in_place = false);

std::string describe(const Settings& s);

}  // namespace sorv_test
