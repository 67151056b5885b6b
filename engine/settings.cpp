// The settings table.
#include "engine/settings.h"

namespace sorv {

const SettingInfo kSettings[kSettingCount] = {
    {"f1", &FilterInstanceData::level_f1, 70, 0, 100, "suppression level of band F1 (period 13 pixels)"},
    {"f2", &FilterInstanceData::level_f2, 70, 0, 100, "suppression level of band F2 (period 6.5 pixels)"},
    {"sharp", &FilterInstanceData::sharp, 2, 0, 6, "sharpening of strong components"},
    {"interlace", &FilterInstanceData::interlace, 0, 0, 1, "interlaced material: vertical taps stay in the field"},
    {"multithreading", &FilterInstanceData::multithreading, 1, 0, 1, "split each frame over the workers"},
    {"disable", &FilterInstanceData::disable, 0, 0, 1, "bypass: copy frames through unchanged"},
    {"show-noise", &FilterInstanceData::show_noise, 0, 0, 1, "output the amplified noise that is removed"},
};

}  // namespace sorv
