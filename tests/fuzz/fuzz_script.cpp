// Fuzz target: the script function Config with arbitrary values and argument
// counts, and both texts with arbitrary buffer lengths. Buffers are exactly
// as long as the caller says, so AddressSanitizer sees any access past them.
// A text that is reported complete must read back to the instance's values.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/instance_record.h"
#include "host/callbacks.h"

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t take() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int32_t i32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(take()) << (8 * k);
        return static_cast<int32_t>(v);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    sorv::FilterInstanceData fi{};
    sorv::init_instance_for(&fi, 1 + in.take() % 8);
    FilterActivation fa{};
    fa.filter_data = &fi;
    const ScriptFunctionDef& config = sorv::kScriptObject.func_list[0];

    for (int call = 0; call < 3 && in.n; ++call) {
        const int argc = in.take() % 8;
        const sorv::FilterInstanceData before = fi;
        // Exactly argc values on the heap: reading one more is an overflow.
        CScriptValue* argv = argc ? static_cast<CScriptValue*>(std::calloc(argc, sizeof(CScriptValue))) : nullptr;
        for (int k = 0; k < argc; ++k) {
            argv[k].type = 1;  // integer
            argv[k].u.i = in.i32();
        }
        config.func_ptr(nullptr, &fa, argv, argc);
        if (argc < 5 && std::memcmp(&before, &fi, sizeof fi) != 0) std::abort();  // too few: nothing changes
        if (argc >= 5 && (fi.level_f1 != argv[0].u.i || fi.level_f2 != argv[1].u.i || fi.sharp != argv[2].u.i ||
                          fi.interlace != argv[3].u.i || fi.multithreading != argv[4].u.i))
            std::abort();
        std::free(argv);

        const int buflen = in.take() % 80;
        char* buf = static_cast<char*>(std::malloc(buflen ? buflen : 1));
        const bool whole = sorv::fss_proc(&fa, nullptr, buflen ? buf : nullptr, buflen);
        if (buflen >= 1 && !std::memchr(buf, '\0', buflen)) std::abort();  // always terminated
        if (whole) {
            int v[5];
            if (std::sscanf(buf, "Config(%d,%d,%d,%d,%d)", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
                v[0] != fi.level_f1 || v[1] != fi.level_f2 || v[2] != fi.sharp || v[3] != fi.interlace ||
                v[4] != fi.multithreading)
                std::abort();
        }
        std::free(buf);

        char text[47];  // the longest description and its terminator
        sorv::string_proc(&fa, nullptr, text);
        int f1, f2, s;
        if (std::sscanf(text, " (F1-%d,F2-%d,S-%d)", &f1, &f2, &s) != 3 || f1 != fi.level_f1 || f2 != fi.level_f2 ||
            s != fi.sharp)
            std::abort();
    }
    return 0;
}
