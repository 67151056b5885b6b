// A frei0r plug-in loaded by path, as hosts load it: dlopen natively,
// LoadLibrary on Windows. Shared by our test host and the benchmarks.
// Header-only; include <frei0r.h> (in extern "C") before it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace sorv_test {

struct Frei0rPlugin {
    int (*init)() = nullptr;
    void (*deinit)() = nullptr;
    void (*get_plugin_info)(f0r_plugin_info_t*) = nullptr;
    void (*get_param_info)(f0r_param_info_t*, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*set_param)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*get_param)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;
};

// Loads the plug-in and resolves every export; on failure, `error` says what
// could not be loaded or which exports are missing.
inline bool load_frei0r(const char* path, Frei0rPlugin& p, std::string& error) {
#ifdef _WIN32
    void* lib = reinterpret_cast<void*>(LoadLibraryA(path));
#else
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
    if (!lib) {
        error = std::string("cannot load ") + path;
        return false;
    }
    error.clear();
    auto resolve = [&](const char* name, auto& fn) {
#ifdef _WIN32
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name)));
#else
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
#endif
        if (!fn) error += std::string(error.empty() ? "no export " : ", ") + name;
    };
    resolve("f0r_init", p.init);
    resolve("f0r_deinit", p.deinit);
    resolve("f0r_get_plugin_info", p.get_plugin_info);
    resolve("f0r_get_param_info", p.get_param_info);
    resolve("f0r_construct", p.construct);
    resolve("f0r_destruct", p.destruct);
    resolve("f0r_set_param_value", p.set_param);
    resolve("f0r_get_param_value", p.get_param);
    resolve("f0r_update", p.update);
    return error.empty();
}

}  // namespace sorv_test
