// The test host's side of the host's interface: services table, registration
// bookkeeping and instance records.
#include "tests/win/fake_host.h"

#include <cstdlib>
#include <cstring>

namespace sorv_wintest {

namespace {

// Each instance record is followed by 64 bytes of this fixed pattern; guard_intact checks them to
// catch writes past inst_data_size.
constexpr int kGuardBytes = 64;
constexpr unsigned char kGuard = 0xA5;
// The host's own definition record is at least as large as any module's.
constexpr size_t kHostDefinitionSize = 512;

FilterDefinition* __cdecl add_filter(FilterModule* fm, FilterDefinition* fd, int fd_len) {
    HostLog& log = host_log();
    ++log.add_calls;
    log.fd_len = fd_len;
    log.module_seen = fm;
    // The host copies min(fd_len, its size) bytes into a zeroed record of its own.
    auto* copy = static_cast<unsigned char*>(std::calloc(1, kHostDefinitionSize));
    // A negative fd_len becomes 0 so memcpy never gets a huge size_t; for example, fd_len 208
    // copies 208 bytes and 600 copies only 512.
    size_t n = fd_len < 0 ? 0 : static_cast<size_t>(fd_len);
    std::memcpy(copy, fd, n < kHostDefinitionSize ? n : kHostDefinitionSize);
    log.added = reinterpret_cast<FilterDefinition*>(copy);
    return log.added;
}

void __cdecl remove_filter(FilterDefinition* fd) {
    ++host_log().remove_calls;
    host_log().removed = fd;
}

// Only addFilter and removeFilter are supplied; every other entry of the services table is null.
const FilterFunctions kServices = {add_filter, remove_filter, nullptr, nullptr, nullptr,
                                   nullptr,    nullptr,       nullptr, nullptr};

}  // namespace

// A function-local static shared by the service stubs and the tests; tests reset it with HostLog{}
// before each load, since counts otherwise carry over.
HostLog& host_log() {
    static HostLog log;
    return log;
}

const FilterFunctions* FakeHost::services() const { return &kServices; }

// Returns true only when the module called addFilter during Init2, because def() dereferences
// log.added. Versions 14 and 4 are passed by reference and the module may overwrite them.
bool FakeHost::load(const char* path) {
    library = LoadLibraryA(path);
    if (!library) return false;
    // The cast goes through void* to turn FARPROC into the typed function pointer.
    init2 = reinterpret_cast<Init2Fn>(reinterpret_cast<void*>(GetProcAddress(library, "VirtualdubFilterModuleInit2")));
    deinit = reinterpret_cast<DeinitFn>(reinterpret_cast<void*>(GetProcAddress(library, "VirtualdubFilterModuleDeinit")));
    if (!init2 || !deinit) return false;
    version_out = 14;
    compat_out = 4;
    // module_ is an opaque 40-byte buffer handed over as the FilterModule; unload passes the same
    // pointer to Deinit.
    init_result = init2(reinterpret_cast<FilterModule*>(module_), &kServices, version_out, compat_out);
    return host_log().added != nullptr;
}

// Each step checks for null, so unload also works after a failed load, and clearing the pointers
// stops a second unload from calling Deinit again.
void FakeHost::unload() {
    if (deinit) deinit(reinterpret_cast<FilterModule*>(module_), &kServices);
    if (library) FreeLibrary(library);
    library = nullptr;
    init2 = nullptr;
    deinit = nullptr;
}

// The record is sized from the registered definition, so the host must be loaded first: size_ zero
// bytes, then the guard bytes.
Instance::Instance(FakeHost& host) : host_(host), size_(host.def().inst_data_size) {
    record_.assign(static_cast<size_t>(size_) + kGuardBytes, kGuard);
    std::memset(record_.data(), 0, static_cast<size_t>(size_));
    fa_.filter = &host.def();
    fa_.filter_data = record_.data();
}

// Only bytes from size_ onward are scanned, i.e. the guard region.
bool Instance::guard_intact() const {
    for (size_t i = static_cast<size_t>(size_); i < record_.size(); ++i)
        if (record_[i] != kGuard) return false;
    return true;
}

// Each lifecycle call forwards to the module's registered callback with this activation record and
// the services table and returns its result.
int Instance::init() { return host_.def().initProc(&fa_, host_.services()); }
// The bitmaps go into fa_ before startProc, so start and the later run see them through the
// activation record.
int Instance::start(VFBitmap* src, VFBitmap* dst) {
    fa_.src = src;
    fa_.dst = dst;
    return host_.def().startProc(&fa_, host_.services());
}
int Instance::run() { return host_.def().runProc(&fa_, host_.services()); }
int Instance::end() { return host_.def().endProc(&fa_, host_.services()); }

// Builds argv with type 1 and integer values and calls func_list[0] directly (test_definition
// checks that slot is Config "0iiiii"), with a null interpreter pointer.
void Instance::config(const int* values, int argc) {
    std::vector<CScriptValue> argv(static_cast<size_t>(argc));
    for (int k = 0; k < argc; ++k) {
        argv[static_cast<size_t>(k)].type = 1;
        argv[static_cast<size_t>(k)].u.i = values[k];
    }
    host_.def().script_obj->func_list[0].func_ptr(nullptr, &fa_, argv.data(), argc);
}

bool Instance::fss(char* buf, int buflen) { return host_.def().fssProc(&fa_, host_.services(), buf, buflen); }
void Instance::describe(char* buf) { host_.def().stringProc(&fa_, host_.services(), buf); }

}  // namespace sorv_wintest
