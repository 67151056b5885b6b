// The module's front door: library entry, the two exports the host calls at
// load and unload, and the one static filter definition that binds the host
// callbacks and the dialog together.
#include <windows.h>

#include "dialog/config_dialog.h"
#include "host/callbacks.h"
#include "sorv_version.h"

namespace sorv {

namespace {

// Module-wide state. The host loads, initialises and unloads the module many
// times; each Init2 registers afresh and the matching Deinit removes that copy.
HINSTANCE g_module_instance = nullptr;
FilterDefinition* g_registered = nullptr;

// Dialog 1000 is loaded from this module; the preview is valid only during the call.
int __cdecl config_proc(FilterActivation* fa, const FilterFunctions*, HWND parent) {
    return run_config_dialog(g_module_instance, instance_of(fa), fa->ifp, parent);
}

// Not const: the host's interface takes a mutable pointer, although it only copies.
FilterDefinition g_definition = {
    nullptr, nullptr, nullptr,          // next, prev, module: the host's links
    "Sorvane " SORV_VERSION_STRING " MT",  // the release, from the build: "Sorvane 3.6.1 MT"
    "Sorvane, version " SORV_VERSION_STRING " MT",
    "Sorvane developers",
    nullptr,                            // private_data
    static_cast<int>(sizeof(FilterInstanceData)),  // 64 on 32-bit, the record's true size on 64-bit
    init_proc,
    nullptr,                            // deinitProc
    run_proc,
    nullptr,                            // paramProc: output has the source's dimensions
    config_proc,
    string_proc,
    start_proc,
    end_proc,
    &kScriptObject,
    fss_proc,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

}  // namespace sorv

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) sorv::g_module_instance = instance;
    return TRUE;
}

extern "C" int __cdecl VirtualdubFilterModuleInit2(FilterModule* fm, const FilterFunctions* ff, int& vdfd_ver,
                                                   int& vdfd_compat) {
    sorv::g_registered = ff->addFilter(fm, &sorv::g_definition, kFilterDefinitionSize);
    vdfd_ver = kFilterDefinitionVersion;
    vdfd_compat = kFilterDefinitionCompatible;
    return 0;
}

extern "C" void __cdecl VirtualdubFilterModuleDeinit(FilterModule*, const FilterFunctions* ff) {
    ff->removeFilter(sorv::g_registered);
}
