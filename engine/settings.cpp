// The settings table.
#include "engine/settings.h"

#include <cmath>
#include <cstring>

namespace sorv {

// Rows follow SettingIndex order; each row's member pointer ties it to its Settings field, so
// defaults and front-ends read one table.
const SettingInfo kSettings[kSettingCount] = {
    {"f1", "Band F1 level", &Settings::level_f1, 70, 0, 100, "suppression level of band F1 (period 13 pixels)",
     kShownEverywhere},
    {"f2", "Band F2 level", &Settings::level_f2, 70, 0, 100, "suppression level of band F2 (period 6.5 pixels)",
     kShownEverywhere},
    {"sharp", "Sharpening", &Settings::sharp, 2, 0, 6, "sharpening of strong components", kShownEverywhere},
    {"interlace", "Interlaced", &Settings::interlace, 0, 0, 1, "interlaced material: vertical taps stay in the field",
     kShownEverywhere},
    {"show-noise", "Show noise", &Settings::show_noise, 0, 0, 1, "output the amplified noise that is removed",
     kShownEverywhere},
    {"disable", "Bypass", &Settings::bypass, 0, 0, 1,
     "bypass: frames pass the filter unchanged; YUV video is copied exactly, RGB goes through the colour "
     "conversion only",
     kShownInTool},
};

Settings::Settings() {
    // Each member is set through its row's pointer to member, so every Settings value starts at
    // the table's defaults.
    for (const SettingInfo& s : kSettings) this->*s.field = s.default_value;
}

std::string script_name(const SettingInfo& s) {
    std::string n = s.name;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
}

int32_t setting_of_frei0r(const SettingInfo& s, double v) {
    if (s.is_switch()) return v >= 0.5 ? 1 : 0;
    // Example: sharp (0..6) with v = 0.5 gives round(0 + 0.5 x 6) = 3; max is widened before
    // subtracting so max - min cannot overflow.
    const double x = std::round(s.min + v * (static_cast<double>(s.max) - s.min));
    // Saturating before the cast matters: converting a double outside the int32 range is undefined
    // behaviour.
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(x);
}

double frei0r_of_setting(const SettingInfo& s, int32_t value) {
    // The inverse of the level mapping: sharp value 3 gives (3 - 0) / (6 - 0) = 0.5.
    return (static_cast<double>(value) - s.min) / (static_cast<double>(s.max) - s.min);
}

}  // namespace sorv
