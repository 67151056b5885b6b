// The frei0r filter plug-in: the host's calls translated into a sorv::Filter
// and sorv::Settings. Parameters are the settings table's rows shown in
// plug-ins (hosts have their own on/off switch); doubles map onto values as
// the table says, switches are frei0r bools.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

extern "C" {
#include <frei0r.h>
}

#include "engine/filter.h"
#include "engine/settings.h"
#include "engine/sync.h"
#include "engine/workers.h"
#include "sorv_version.h"

namespace {

using sorv::SettingInfo;

bool is_param_row(const SettingInfo& s) { return s.shown(sorv::kShownInPlugins); }

int param_count() {
    int n = 0;
    for (const SettingInfo& s : sorv::kSettings) n += is_param_row(s);
    return n;
}
const int kParamCount = param_count();

// The row behind frei0r parameter `index`, or null.
const SettingInfo* param_row(int index) {
    if (index < 0) return nullptr;
    for (const SettingInfo& s : sorv::kSettings)
        if (is_param_row(s) && index-- == 0) return &s;
    return nullptr;
}

// Instances are independent; one instance's calls are serialised by its lock,
// so a host that shares one across threads gets whole frames, never a mix.
struct Instance {
    sorv::Filter filter;
    sorv::Settings settings;           // bypass stays 0
    double values[sorv::kSettingCount];  // by parameter: doubles as the host set them, read back as they were
    sorv::Mutex lock;
};

}  // namespace

int f0r_init(void) { return 1; }

// The host is done with the plug-in and may unload it: no thread of the pool
// may outlive its code. Instances still open go on without helpers.
void f0r_deinit(void) { sorv::stop_pool(); }

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (!info) return;
    info->name = "Sorvane";
    info->author = "Sorvane developers";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = SORV_VERSION_MAJOR;
    info->minor_version = SORV_VERSION_MINOR;
    info->num_params = kParamCount;
    info->explanation =
        "Spatial noise reducer: weak components of two fine frequency bands of the brightness are removed "
        "as noise, strong ones sharpened as detail";
}

void f0r_get_param_info(f0r_param_info_t* info, int param_index) {
    const SettingInfo* s = param_row(param_index);
    if (!info || !s) return;
    info->name = s->name;
    info->type = s->is_switch() ? F0R_PARAM_BOOL : F0R_PARAM_DOUBLE;
    info->explanation = s->help;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX) return nullptr;
    try {
        Instance* inst = new (std::nothrow) Instance;
        if (!inst) return nullptr;
        // Hosts composite by alpha: the output keeps the input's (byte 3, the top of each word).
        const sorv::Status st = inst->filter.open(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                                  sorv::processor_count(), sorv::Byte3::from_source);
        // threads_unavailable leaves a working filter with fewer workers.
        if (st != sorv::Status::ok && st != sorv::Status::threads_unavailable) {
            delete inst;
            return nullptr;
        }
        for (int i = 0; i < kParamCount; ++i) {
            const SettingInfo& s = *param_row(i);
            inst->values[i] = static_cast<double>(s.default_value - s.min) / (static_cast<double>(s.max) - s.min);
        }
        return inst;
    } catch (...) {
        return nullptr;
    }
}

void f0r_destruct(f0r_instance_t instance) { delete static_cast<Instance*>(instance); }

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* inst = static_cast<Instance*>(instance);
    const SettingInfo* s = param_row(param_index);
    if (!inst || !param || !s) return;
    const double v = *static_cast<const double*>(param);
    if (!std::isfinite(v)) return;
    sorv::Lock hold(inst->lock);
    inst->settings.*(s->field) = sorv::setting_of_frei0r(*s, v);
    inst->values[param_index] = v;
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    Instance* inst = static_cast<Instance*>(instance);
    const SettingInfo* s = param_row(param_index);
    if (!inst || !param || !s) return;
    sorv::Lock hold(inst->lock);
    *static_cast<double*>(param) =
        s->is_switch() ? (inst->settings.*(s->field) ? 1.0 : 0.0) : inst->values[param_index];
}

// The time is not used: the filter looks at one frame at a time.
void f0r_update(f0r_instance_t instance, double, const uint32_t* inframe, uint32_t* outframe) {
    Instance* inst = static_cast<Instance*>(instance);
    if (!inst || !inframe || !outframe) return;
    sorv::Lock hold(inst->lock);
    inst->filter.run(inst->settings, inframe, outframe);
}
