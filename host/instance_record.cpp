// Instance lifecycle: defaults, the luma plane's allocation and release.
#include "host/instance_record.h"

#include <climits>

#include "engine/memory.h"
#include "engine/processors.h"

namespace sorv {

using FID = FilterInstanceData;

const RecordSetting kRecordSettings[kRecordSettingCount] = {
    {&kSettings[kLevelF1], &FID::level_f1, &FID::saved_level_f1},
    {&kSettings[kLevelF2], &FID::level_f2, &FID::saved_level_f2},
    {&kSettings[kSharp], &FID::sharp, &FID::saved_sharp},
    {&kSettings[kInterlace], &FID::interlace, &FID::saved_interlace},
    {nullptr, &FID::multithreading, &FID::saved_multithreading},
    {&kSettings[kBypass], &FID::disable, nullptr},
    {&kSettings[kShowNoise], &FID::show_noise, nullptr},
};

const RecordSetting* find_record_setting(int32_t FilterInstanceData::*field) {
    for (const RecordSetting& r : kRecordSettings)
        if (r.field == field) return &r;
    return nullptr;
}

Settings settings_of(const FilterInstanceData& fi) {
    Settings s;
    for (const RecordSetting& r : kRecordSettings)
        if (r.engine) s.*r.engine->field = fi.*r.field;
    return s;
}

int init_instance_for(FilterInstanceData* fi, int processors) {
    for (const RecordSetting& r : kRecordSettings)
        if (r.engine) fi->*r.field = r.engine->default_value;
    fi->thread_count = processors > 4 ? 4 : processors;
    fi->multithreading = fi->thread_count > 1 ? 1 : 0;
    // Not set by the host's protocol, but an end (or a run) without a start
    // must find no stale pointer.
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    return 0;
}

int init_instance(FilterInstanceData* fi) { return init_instance_for(fi, processor_count()); }

int start_instance(FilterInstanceData* fi, int64_t frame_bytes, int32_t width, int32_t height) {
    // Hosts disagree on what a frame's size means; the driver needs width x height bytes.
    int64_t pixels = (width > 0 && height > 0) ? int64_t{width} * height : 0;
    int64_t bytes = frame_bytes > pixels ? frame_bytes : pixels;
    if (bytes > INT32_MAX) bytes = pixels > 0 ? pixels : -1;  // only width x height bytes are ever used
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    if (bytes < 0 || bytes > INT32_MAX) return 1;
    void* plane = allocate_zeroed(static_cast<size_t>(bytes));
    if (!plane) return 1;
    fi->luma_plane = static_cast<uint8_t*>(plane);
    fi->luma_plane_size = static_cast<int32_t>(bytes);
    return 0;
}

int end_instance(FilterInstanceData* fi) {
    release(fi->luma_plane);
    fi->luma_plane = nullptr;
    fi->luma_plane_size = 0;
    return 0;
}

}  // namespace sorv
