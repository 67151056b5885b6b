// The settings table.
#include "engine/settings.h"

#include <cstring>

namespace sorv {

const SettingInfo kSettings[kSettingCount] = {
    {"f1", "Band F1 level", &Settings::level_f1, 70, 0, 100, "suppression level of band F1 (period 13 pixels)"},
    {"f2", "Band F2 level", &Settings::level_f2, 70, 0, 100, "suppression level of band F2 (period 6.5 pixels)"},
    {"sharp", "Sharpening", &Settings::sharp, 2, 0, 6, "sharpening of strong components"},
    {"interlace", "Interlaced", &Settings::interlace, 0, 0, 1, "interlaced material: vertical taps stay in the field"},
    {"show-noise", "Show noise", &Settings::show_noise, 0, 0, 1, "output the amplified noise that is removed"},
    {"disable", "Bypass", &Settings::bypass, 0, 0, 1,
     "bypass: frames pass the filter unchanged; YUV video is copied exactly, RGB goes through the colour "
     "conversion only"},
};

Settings::Settings() {
    for (const SettingInfo& s : kSettings) this->*s.field = s.default_value;
}

const SettingInfo* find_setting(const char* name) {
    for (const SettingInfo& s : kSettings)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

}  // namespace sorv
