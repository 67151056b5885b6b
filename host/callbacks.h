// The module's callbacks as the filter definition binds them: each unpacks
// the host's activation record and calls the engine (or runs the dialog).
#pragma once

#include "engine/instance.h"
#include "host/host_abi.h"

namespace sorv {

inline FilterInstanceData* instance_of(const FilterActivation* fa) {
    return static_cast<FilterInstanceData*>(fa->filter_data);
}

// Frame lifecycle (frame_callbacks.cpp).
int __cdecl init_proc(FilterActivation* fa, const FilterFunctions* ff);
int __cdecl run_proc(const FilterActivation* fa, const FilterFunctions* ff);
int __cdecl start_proc(FilterActivation* fa, const FilterFunctions* ff);
int __cdecl end_proc(FilterActivation* fa, const FilterFunctions* ff);

// Script form and filter-list text (script.cpp).
extern const CScriptObject kScriptObject;
void __cdecl string_proc(const FilterActivation* fa, const FilterFunctions* ff, char* buf);
bool __cdecl fss_proc(FilterActivation* fa, const FilterFunctions* ff, char* buf, int buflen);

// The configuration dialog (dialog/config_dialog.cpp).
int __cdecl config_proc(FilterActivation* fa, const FilterFunctions* ff, HWND parent);

// The module's instance handle, kept by the library entry: dialog 1000 is loaded from it.
HINSTANCE module_instance();

}  // namespace sorv
