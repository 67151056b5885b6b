// The module's host callbacks: each unpacks the host's activation record and
// calls the record's lifecycle, the frame driver or the script forms.
#pragma once

#include "host/host_abi.h"
#include "host/instance_record.h"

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

}  // namespace sorv
