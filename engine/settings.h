// The user-facing settings as data: name, default and dialog range. The table
// feeds init's defaults, the dialog's control ranges and the CLI's help.
// Ranges bound the dialog's controls only; script values reach the engine as
// they are.
#pragma once

#include <cstdint>

#include "engine/instance.h"

namespace sorv {

struct SettingInfo {
    const char* name;                           // CLI option and display name
    int32_t FilterInstanceData::*field;
    int32_t default_value;
    int32_t min, max;                           // dialog range
    const char* help;
};

// In script order: the first five persist through Config(...).
enum SettingIndex { kLevelF1, kLevelF2, kSharp, kInterlace, kMultithreading, kDisable, kShowNoise, kSettingCount };
constexpr int kPersistentSettingCount = 5;

extern const SettingInfo kSettings[kSettingCount];

}  // namespace sorv
