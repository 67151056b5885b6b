// The filter's settings as a value, and the table that describes them: name,
// default, dialog range and help. The table feeds the defaults and every
// front-end (the tool's options, the dialog's controls, the host's script
// text, the frei0r parameters), so a new setting is one row. Ranges bound
// controls only: any 32-bit value reaches the engine as it is.
#pragma once

#include <cstdint>
#include <string>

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

// The front-ends that offer a row. Script and plug-in hosts that can leave a
// filter out of their chain have no bypass row: leaving it out is their bypass.
enum ShownIn : unsigned {
    kShownInTool = 1u << 0,       // the tool's options, the dialog, the host's script text, the page
    kShownInPlugins = 1u << 1,    // frei0r parameters, VapourSynth and AviSynth arguments
    kShownEverywhere = kShownInTool | kShownInPlugins,
};

struct SettingInfo {
    const char* name;              // option and parameter name
    const char* label;             // a short title for plug-in hosts
    int32_t Settings::*field;
    int32_t default_value;
    int32_t min, max;              // dialog range; 0..1 is a switch
    const char* help;
    unsigned shown_in;             // ShownIn bits

    bool is_switch() const { return min == 0 && max == 1; }
    bool shown(ShownIn where) const { return (shown_in & where) != 0; }
};

extern const SettingInfo kSettings[kSettingCount];

// The row's name as script hosts spell an argument: '-' written '_'
// (show-noise -> show_noise).
std::string script_name(const SettingInfo& s);

// A frei0r double (0 to 1 spans the dialog range) as the row's value: a switch
// is on from 0.5; a level is min + v x (max - min), rounded to nearest (halves
// away from zero), beyond [0, 1] proportionally, saturating at the 32-bit
// limits. v is finite.
int32_t setting_of_frei0r(const SettingInfo& s, double v);
// The frei0r double that gives `value` (for hosts' command lines).
double frei0r_of_setting(const SettingInfo& s, int32_t value);

}  // namespace sorv
