// Frames through the engine for the native tests.
#include "tests/support/filter_run.h"

#include <cstdio>
#include <stdexcept>

#include "engine/filter.h"

namespace sorv_test {

// Fills the engine's settings through the member pointers in its table, so `values` must list the
// fields in that table's order; a mismatch would silently put one setting into another's field,
// with no error from the compiler.
sorv::Settings engine_settings(const Settings& s) {
    const int32_t values[sorv::kSettingCount] = {s.level_f1,   s.level_f2,  s.sharp,
                                                 s.interlace, s.show_noise, s.disable};  // the table's order
    sorv::Settings e;
    for (int k = 0; k < sorv::kSettingCount; ++k) e.*sorv::kSettings[k].field = values[k];
    return e;
}

Frame filter(const Frame& src, int w, int h, const Settings& s, int workers, bool in_place) {
    sorv::Filter f;
    const sorv::Status st = f.open(w, h, workers);
    // A filter that cannot be opened for w x h with `workers` workers throws with the engine's
    // status text, so no frame comes back.
    if (st != sorv::Status::ok) throw std::runtime_error(sorv::status_text(st));
    // Out of place, the output starts as a fill pattern so any pixel the engine leaves unwritten
    // stands out; in place, `out` is a copy of src that serves as both input and output.
    Frame out = in_place ? src : Frame(src.size(), 0xDEADBEEF);
    const uint32_t* in = in_place ? out.data() : src.data();
    f.run(engine_settings(s), in, out.data());
    return out;
}

std::string describe(const Settings& s) {
    char buf[160];
    // Writes into 160 bytes; snprintf cuts a longer description short instead of overrunning.
    std::snprintf(buf, sizeof buf, "f1=%d f2=%d sharp=%d interlace=%d show_noise=%d disable=%d", s.level_f1,
                  s.level_f2, s.sharp, s.interlace, s.show_noise, s.disable);
    return buf;
}

}  // namespace sorv_test
