// The filter's script form: the Config function that restores the five
// persistent settings, the writer of the matching call, and the short
// description shown in the host's filter list.
#include <cstdio>
#include <cstring>

#include "host/callbacks.h"

namespace sorv {

namespace {

// Values are stored as given: scripts may hold any 32-bit value, and ranges
// bound the dialog's controls only.
void __cdecl config_function(IScriptInterpreter*, void* fa, const CScriptValue* argv, int argc) {
    // Fewer arguments than declared: read nothing that is not there, change nothing.
    if (argc < kPersistentSettingCount || !argv) return;
    FilterInstanceData* fi = instance_of(static_cast<FilterActivation*>(fa));
    for (int k = 0; k < kPersistentSettingCount; ++k) fi->*kRecordSettings[k].field = argv[k].u.i;
}

const ScriptFunctionDef kFunctions[] = {
    {config_function, "Config", "0iiiii"},
    {nullptr, nullptr, nullptr},
};

}  // namespace

const CScriptObject kScriptObject = {nullptr, kFunctions, nullptr};

bool __cdecl fss_proc(FilterActivation* fa, const FilterFunctions*, char* buf, int buflen) {
    static_assert(kPersistentSettingCount == 5, "the script call carries five values");
    const FilterInstanceData* fi = instance_of(fa);
    char text[96];  // at most 67 characters
    const int n = std::snprintf(text, sizeof text, "Config(%d,%d,%d,%d,%d)", fi->*kRecordSettings[0].field,
                                fi->*kRecordSettings[1].field, fi->*kRecordSettings[2].field,
                                fi->*kRecordSettings[3].field, fi->*kRecordSettings[4].field);
    if (!buf || buflen < 1) return false;
    if (n < 0 || n >= buflen) {
        // A cut-off call would break the saved script; false makes the host leave the line out.
        buf[0] = '\0';
        return false;
    }
    std::memcpy(buf, text, static_cast<size_t>(n) + 1);
    return true;
}

void __cdecl string_proc(const FilterActivation* fa, const FilterFunctions*, char* buf) {
    const FilterInstanceData* fi = instance_of(fa);
    // At most 46 characters; the host's buffer holds far more.
    std::sprintf(buf, " (F1-%d,F2-%d,S-%d)", fi->level_f1, fi->level_f2, fi->sharp);
}

}  // namespace sorv
