// The WebAssembly module's exports: one frame buffer of RGBA pixels, kept
// between calls of the same size, filtered in place with the engine's filter
// on one worker (the module runs without threads), and the settings table for
// the JavaScript side. Byte 0 of a pixel is red here; the engine's is blue.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/cpu_level.h"
#include "engine/filter.h"
#include "engine/settings.h"
#include "sorv_version.h"

#define SORV_EXPORT extern "C" __attribute__((used, visibility("default")))

// The most memory the module may grow to (the build's -sMAXIMUM_MEMORY).
#ifndef SORV_WASM_MAX_MEMORY
#error "SORV_WASM_MAX_MEMORY: the module's largest memory in bytes, from the build"
#endif

// Where the heap starts: static data and the stack lie below (the linker's symbol).
extern "C" unsigned char __heap_base;

namespace {

sorv::Filter g_filter;
uint8_t* g_frame = nullptr;  // width x height x 4 bytes, while g_filter is open

// Red and blue change places; green and byte 3 stay.
void swap_red_blue(uint32_t* px, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t v = px[i];
        px[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
    }
}

void drop_frame() {
    g_filter.close();
    std::free(g_frame);
    g_frame = nullptr;
}

// A frame takes 6 bytes a pixel in three blocks (buffer, luma plane, saved
// byte 3). Between frames the heap is empty, so what is above its start, less
// a reserve for the allocator's headers, alignment and growth by whole pages,
// can hold them. Pictures up to this many pixels therefore always fit; a
// larger one is refused before anything is allocated, so the allocator never
// sees memory growth fail (after which it would keep later growth apart from
// the memory it already has, and smaller pictures would fail too).
constexpr uint64_t kHeapReserve = 1 << 20;
uint64_t max_pixels() {
    const uint64_t base = reinterpret_cast<uintptr_t>(&__heap_base);
    const uint64_t memory = SORV_WASM_MAX_MEMORY;
    return memory > base + kHeapReserve ? (memory - base - kHeapReserve) / 6 : 0;
}

}  // namespace

// The largest picture, in pixels, that sorv_frame always takes.
SORV_EXPORT uint32_t sorv_max_pixels() { return static_cast<uint32_t>(max_pixels()); }

// The frame buffer for width x height pixels: the kept one when the size is
// the same, else a new one (the old is freed first, so memory holds one frame
// at a time). Null when the size is below 1x1, above sorv_max_pixels, or the
// memory cannot grow to hold it: the module then holds no frame, and the next
// call may ask again.
SORV_EXPORT uint8_t* sorv_frame(int32_t width, int32_t height) {
    if (g_frame && g_filter.width() == width && g_filter.height() == height) return g_frame;
    drop_frame();
    if (width < 1 || height < 1 || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > max_pixels())
        return nullptr;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (g_filter.open(width, height, 1, sorv::Byte3::from_source) != sorv::Status::ok) return nullptr;
    g_frame = static_cast<uint8_t*>(std::calloc(pixels, 4));
    if (!g_frame) drop_frame();
    return g_frame;
}

// Room for one set of settings, one int32 per row in the table's order, for
// the caller to fill and hand to sorv_filter.
SORV_EXPORT int32_t* sorv_settings() {
    static int32_t values[sorv::kSettingCount];
    return values;
}

// Filters the frame buffer in place with the settings at `values`, one int32
// per row of the table in its order; alpha is kept. Returns 0, or -1 when
// there is no frame buffer or no settings.
SORV_EXPORT int32_t sorv_filter(const int32_t* values) {
    if (!g_frame || !values) return -1;
    sorv::Settings s;
    for (int i = 0; i < sorv::kSettingCount; ++i) s.*sorv::kSettings[i].field = values[i];
    uint32_t* px = reinterpret_cast<uint32_t*>(g_frame);
    const size_t n = static_cast<size_t>(g_filter.width()) * static_cast<size_t>(g_filter.height());
    swap_red_blue(px, n);
    g_filter.run(s, px, px);
    swap_red_blue(px, n);
    return 0;
}

SORV_EXPORT const char* sorv_version() { return sorv::kVersion; }
SORV_EXPORT const char* sorv_level() { return sorv::active_level_name(); }

SORV_EXPORT int32_t sorv_setting_count() { return sorv::kSettingCount; }

// Field 0 the name, 1 the label, 2 the help; null past the table.
SORV_EXPORT const char* sorv_setting_text(int32_t index, int32_t field) {
    if (index < 0 || index >= sorv::kSettingCount) return nullptr;
    const sorv::SettingInfo& s = sorv::kSettings[index];
    switch (field) {
        case 0: return s.name;
        case 1: return s.label;
        case 2: return s.help;
    }
    return nullptr;
}

// Field 0 the default, 1 the dialog's minimum, 2 its maximum, 3 the front-ends
// that offer the row (ShownIn bits: 1 the tool and the page, 2 plug-ins).
SORV_EXPORT int32_t sorv_setting_value(int32_t index, int32_t field) {
    if (index < 0 || index >= sorv::kSettingCount) return 0;
    const sorv::SettingInfo& s = sorv::kSettings[index];
    switch (field) {
        case 0: return s.default_value;
        case 1: return s.min;
        case 2: return s.max;
        case 3: return static_cast<int32_t>(s.shown_in);
    }
    return 0;
}

// The frei0r double that gives `value` for row `index`; 0 past the table.
SORV_EXPORT double sorv_frei0r_of_setting(int32_t index, int32_t value) {
    if (index < 0 || index >= sorv::kSettingCount) return 0;
    return sorv::frei0r_of_setting(sorv::kSettings[index], value);
}

// What a frei0r host makes of the double `v` for row `index`: the row's value.
// A non-finite v, which the table's mapping does not take, gives the default.
SORV_EXPORT int32_t sorv_setting_of_frei0r(int32_t index, double v) {
    if (index < 0 || index >= sorv::kSettingCount) return 0;
    const sorv::SettingInfo& s = sorv::kSettings[index];
    return std::isfinite(v) ? sorv::setting_of_frei0r(s, v) : s.default_value;
}
