// A host of our own: loads sorv.vdf from disk, registers it through the real
// exports and drives instances through the callbacks the module registered,
// with the host's records laid out as the host lays them out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "host/instance_record.h"
#include "host/host_abi.h"

namespace sorv_wintest {

typedef int(__cdecl* Init2Fn)(FilterModule*, const FilterFunctions*, int&, int&);
typedef void(__cdecl* DeinitFn)(FilterModule*, const FilterFunctions*);

// What the services table saw.
struct HostLog {
    int add_calls = 0, remove_calls = 0;
    int fd_len = 0;
    FilterModule* module_seen = nullptr;
    FilterDefinition* added = nullptr;    // the host's copy handed back by addFilter
    FilterDefinition* removed = nullptr;  // what removeFilter received
};
HostLog& host_log();

class FakeHost {
public:
    // Loads, runs Init2 (host version 14, compatible 4). False when loading fails.
    bool load(const char* path);
    // Deinit, then FreeLibrary.
    void unload();

    int init_result = -1, version_out = 0, compat_out = 0;
    HMODULE library = nullptr;
    Init2Fn init2 = nullptr;
    DeinitFn deinit = nullptr;
    const FilterDefinition& def() const { return *host_log().added; }
    const FilterFunctions* services() const;

private:
    alignas(16) unsigned char module_[40] = {};  // the host's FilterModule, opaque to the module
};

// One instance: the record of inst_data_size bytes, zero-filled as the host
// does, with guard bytes after it; and its activation record.
class Instance {
public:
    explicit Instance(FakeHost& host);
    sorv::FilterInstanceData* data() { return reinterpret_cast<sorv::FilterInstanceData*>(record_.data()); }
    FilterActivation* fa() { return &fa_; }
    bool guard_intact() const;

    int init();
    int start(VFBitmap* src, VFBitmap* dst);
    int run();
    int end();
    // Config(values...) through the script object, with argc values.
    void config(const int* values, int argc);
    bool fss(char* buf, int buflen);
    void describe(char* buf);

private:
    FakeHost& host_;
    std::vector<unsigned char> record_;
    int size_;
    FilterActivation fa_{};
};

}  // namespace sorv_wintest
