// The per-instance record the host allocates for each use of the filter, and
// its lifecycle: init (defaults), start (luma plane), end (release). The
// record is the host's: its layout is fixed by the host's declared size.
#pragma once

#include <cstdint>

#include "engine/settings.h"

class IFilterPreview;  // the host's preview interface; opaque here

namespace sorv {

// Sixteen fields in the host's order. The host allocates the record with the
// size the filter definition declares and zero-fills it before init; on 32-bit
// targets that is exactly sixteen 32-bit words.
struct FilterInstanceData {
    IFilterPreview* preview;       // set by the config callback for the dialog's lifetime
    int32_t level_f1;              // band F1 suppression level (dialog 0..100)
    int32_t level_f2;              // band F2 suppression level (dialog 0..100)
    int32_t saved_level_f1;        // the dialog's copies, put back by Cancel
    int32_t saved_level_f2;
    int32_t sharp;                 // sharpening of strong components (dialog 0..6)
    int32_t saved_sharp;
    int32_t disable;               // non-zero: frames are copied through
    int32_t show_noise;            // non-zero: output the amplified removed noise
    int32_t thread_count;          // workers the machine offers, 1..4; written by init only
    int32_t interlace;             // non-zero: vertical taps two rows apart
    int32_t saved_interlace;
    int32_t multithreading;        // non-zero: split frames over thread_count workers
    int32_t saved_multithreading;
    uint8_t* luma_plane;           // one byte per pixel; owned between start and end
    int32_t luma_plane_size;       // bytes allocated at luma_plane
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FilterInstanceData) == 64, "the host allocates exactly 64 bytes per instance");
#endif

// The record's user settings in the host's script order. Each is one of the
// engine's settings, or (engine == nullptr) the host's own multithreading
// switch. Those with a saved copy persist through the script's Config(...)
// and are put back by the dialog's Cancel.
struct RecordSetting {
    const SettingInfo* engine;
    int32_t FilterInstanceData::*field;
    int32_t FilterInstanceData::*saved;  // null: not persistent
};
constexpr int kRecordSettingCount = 7;
constexpr int kPersistentSettingCount = 5;  // the first five rows
extern const RecordSetting kRecordSettings[kRecordSettingCount];

// The row of a record field (null for fields that are not settings).
const RecordSetting* find_record_setting(int32_t FilterInstanceData::*field);

// The engine's settings as the record holds them.
Settings settings_of(const FilterInstanceData& fi);

// Defaults; thread_count from the processor count (at most 4). Always 0.
int init_instance(FilterInstanceData* fi);
// The same with a given processor count (what init asks the system for).
int init_instance_for(FilterInstanceData* fi, int processors);

// Allocates the zero-filled luma plane: frame_bytes as the host reports the
// source frame's size, but never less than width x height when those are
// known (pass 0 when they are not). Returns 0, or 1 when the plane cannot be
// allocated (luma_plane stays null and frames then pass through unchanged).
int start_instance(FilterInstanceData* fi, int64_t frame_bytes, int32_t width, int32_t height);

// Releases the luma plane. Harmless without a start and when repeated. Always 0.
int end_instance(FilterInstanceData* fi);

}  // namespace sorv
