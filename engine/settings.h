// The filter's settings as a value, and the table that describes them: name,
// default, dialog range and help. The table feeds the defaults and every
// front-end (the tool's options, the dialog's controls, the host's script
// text, the frei0r parameters), so a new setting is one row. Ranges bound
// controls only: any 32-bit value reaches the engine as it is.
#pragma once

#include <cstdint>

namespace sorv {

struct Settings {
    int32_t level_f1;      // band F1 suppression level (dialog 0..100)
    int32_t level_f2;      // band F2 suppression level (dialog 0..100)
    int32_t sharp;         // sharpening of strong components (dialog 0..6)
    int32_t interlace;     // non-zero: vertical taps stay in the field (two rows apart)
    int32_t show_noise;    // non-zero: output the amplified noise that is removed
    int32_t bypass;        // non-zero: frames are copied through unchanged

    Settings();            // the table's defaults
};

enum SettingIndex { kLevelF1, kLevelF2, kSharp, kInterlace, kShowNoise, kBypass, kSettingCount };

struct SettingInfo {
    const char* name;              // option and parameter name
    const char* label;             // a short title for plug-in hosts
    int32_t Settings::*field;
    int32_t default_value;
    int32_t min, max;              // dialog range; 0..1 is a switch
    const char* help;

    bool is_switch() const { return min == 0 && max == 1; }
};

extern const SettingInfo kSettings[kSettingCount];

// The row named `name`, or null.
const SettingInfo* find_setting(const char* name);

}  // namespace sorv
