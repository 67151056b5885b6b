// The module as a host sees it: registration, the definition, instance
// defaults, the script form and its texts, and frames compared with the
// native engine's output.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/win/fake_host.h"
#include "sorv_version.h"
#include "tests/support/frames.h"
#include "tests/win/frame_cases.h"
#include "tests/win/module_tests.h"

namespace sorv_wintest {

namespace {

// The expected sizes depend on pointer width: the definition is 104 or 208 bytes, the instance
// record 64 or 80.
const bool k32 = sizeof(void*) == 4;

// The buffer is prefilled with 'x' so bytes the writer leaves unset show up as stray text; a false
// return becomes "<false>", which no Config text equals.
std::string fss_text(Instance& in) {
    char buf[4096];
    std::memset(buf, 'x', sizeof buf);
    if (!in.fss(buf, sizeof buf)) return "<false>";
    return buf;
}

// stringProc gets no length; the result is read up to the first zero byte.
std::string describe_text(Instance& in) {
    char buf[2048];
    in.describe(buf);
    return buf;
}

// Three rounds, each with a fresh log and host, check that Init2 writes compat 8 back although 4
// was passed, that addFilter is called once with 104 or 208 bytes, and that removeFilter receives
// the host's copy.
void test_registration(const char* path) {
    // The host loads, registers and unloads modules several times while it runs.
    for (int round = 1; round <= 3; ++round) {
        host_log() = HostLog{};
        FakeHost host;
        const bool loaded = host.load(path);
        check(loaded, "round %d: LoadLibrary, both exports, addFilter called (error %lu)", round, GetLastError());
        // A failed load stops all rounds, since the later checks would only repeat the failure.
        if (!loaded) return;
        check(host.init_result == 0 && host.version_out == 14 && host.compat_out == 8,
              "round %d: Init2 returns 0 and writes back versions 14 and 8 (got %d, %d, %d)", round, host.init_result,
              host.version_out, host.compat_out);
        check(host_log().add_calls == 1 && host_log().fd_len == (k32 ? 104 : 208),
              "round %d: one addFilter with the definition's true size (%d)", round, host_log().fd_len);
        // Captured before unload so the comparison uses exactly the pointer addFilter returned.
        FilterDefinition* added = host_log().added;
        host.unload();
        check(host_log().remove_calls == 1 && host_log().removed == added,
              "round %d: Deinit hands removeFilter what addFilter returned", round);
    }
}

// These checks read the host's copy, i.e. what the module passed, clamped to 512 bytes.
void test_definition(FakeHost& host) {
    const FilterDefinition& d = host.def();
    check(!d.next && !d.prev && !d.module && !d.private_data, "next, prev, module, private_data are null");
    check(d.name && std::strcmp(d.name, "Sorvane " SORV_VERSION_STRING " MT") == 0, "name \"%s\"", d.name ? d.name : "(null)");
    check(d.desc && std::strcmp(d.desc, "Sorvane, version " SORV_VERSION_STRING " MT") == 0, "description \"%s\"",
          d.desc ? d.desc : "(null)");
    check(d.maker && d.maker[0], "maker credit \"%s\"", d.maker ? d.maker : "(null)");
    check(d.inst_data_size == (k32 ? 64 : 80), "instance size %d (the record's true size)", d.inst_data_size);
    check(d.initProc && d.runProc && d.configProc && d.stringProc && d.startProc && d.endProc && d.fssProc,
          "init, run, config, string, start, end and script-text callbacks set");
    check(!d.deinitProc && !d.paramProc && !d.stringProc2 && !d.serializeProc && !d.deserializeProc &&
              !d.copyProc && !d.prefetchProc && !d.copyProc2 && !d.prefetchProc2 && !d.eventProc,
          "every other callback null (no paramProc: output has the source's dimensions)");
    const CScriptObject* so = d.script_obj;
    // func_list is a list whose entry after Config must be an all-null row that ends it.
    check(so && !so->Lookup && !so->obj_list && so->func_list, "script object: Lookup and obj_list null");
    if (!so || !so->func_list) return;
    const ScriptFunctionDef* f = so->func_list;
    check(f[0].func_ptr && f[0].name && std::strcmp(f[0].name, "Config") == 0 && f[0].arg_list &&
              std::strcmp(f[0].arg_list, "0iiiii") == 0,
          "func_list[0] is Config \"0iiiii\"");
    check(!f[1].func_ptr && !f[1].name && !f[1].arg_list, "func_list ends with an all-null row");
}

void test_init(FakeHost& host) {
    Instance in(host);
    check(in.init() == 0, "init returns 0");
    const sorv::FilterInstanceData& fi = *in.data();
    const int tc = fi.thread_count;
    check(fi.level_f1 == 70 && fi.level_f2 == 70 && fi.sharp == 2 && fi.interlace == 0 && fi.disable == 0 &&
              fi.show_noise == 0,
          "defaults 70, 70, 2, interlace, disable and show-noise off");
    // multithreading must be 1 exactly when more than one thread is used; for example, tc 4 makes
    // the expected text "Config(70,70,2,0,1)".
    check(tc >= 1 && tc <= 4 && fi.multithreading == (tc > 1 ? 1 : 0),
          "thread count %d from the processors, multithreading %d", tc, fi.multithreading);
    char want[64];
    std::snprintf(want, sizeof want, "Config(70,70,2,0,%d)", tc > 1 ? 1 : 0);
    check(fss_text(in) == want, "default script text %s", fss_text(in).c_str());
    check(describe_text(in) == " (F1-70,F2-70,S-2)", "default description \"%s\"", describe_text(in).c_str());
    check(in.guard_intact(), "nothing written past the instance record");
}

// The whole record is snapshotted, so memcmp catches a change to any field, including thread_count
// and the plane pointer.
void test_config(FakeHost& host) {
    Instance in(host);
    in.init();
    // Config changes the five persistent fields and nothing else.
    sorv::FilterInstanceData before = *in.data();
    const int v[5] = {0, 100, 6, 1, 0};
    in.config(v, 5);
    sorv::FilterInstanceData want = before;
    want.level_f1 = 0;
    want.level_f2 = 100;
    want.sharp = 6;
    want.interlace = 1;
    // The fifth Config argument maps to multithreading.
    want.multithreading = 0;
    check(std::memcmp(&want, in.data(), sizeof want) == 0, "Config(0,100,6,1,0) sets the five fields, nothing else");

    // Fewer than five arguments: argv ends at a page that cannot be read, so a
    // read past argc faults; nothing may change either.
    SYSTEM_INFO si;
    // Two pages, the second made no-access, so argv can end exactly at the readable page's end.
    GetSystemInfo(&si);
    auto* pages = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old);
    for (int argc = 0; argc <= 5; ++argc) {
        // For example, argc 2 places argv two CScriptValue slots before the guard page; argc 0
        // points at the guard page itself.
        auto* argv = reinterpret_cast<CScriptValue*>(pages + si.dwPageSize) - argc;
        for (int k = 0; k < argc; ++k) {
            argv[k].type = 1;
            argv[k].thisPtr = nullptr;
            // Values 40 to 44, so with five arguments level_f1 is 40 and multithreading is 44.
            argv[k].u.i = 40 + k;
        }
        before = *in.data();
        host.def().script_obj->func_list[0].func_ptr(nullptr, in.fa(), argv, argc);
        if (argc < 5)
            check(std::memcmp(&before, in.data(), sizeof before) == 0,
                  "Config with %d argument(s) reads nothing past them and changes nothing", argc);
        else
            check(in.data()->level_f1 == 40 && in.data()->multithreading == 44, "Config with 5 arguments at a page end");
    }
    VirtualFree(pages, 0, MEM_RELEASE);

    // Round trips: text written for any values, read back, gives the same values.
    const int sets[][5] = {{70, 70, 2, 0, 1},   {-1, -100, -3, -7, -2},     {250, 150, 9, 1, 1},
                           {INT_MIN, INT_MAX, INT_MIN, INT_MAX, INT_MIN}, {0, 0, 0, 0, 0}};
    for (const auto& s : sets) {
        in.config(s, 5);
        char want_text[128];
        std::snprintf(want_text, sizeof want_text, "Config(%d,%d,%d,%d,%d)", s[0], s[1], s[2], s[3], s[4]);
        const std::string text = fss_text(in);
        check(text == want_text, "script text %s", text.c_str());
        char desc[128];
        std::snprintf(desc, sizeof desc, " (F1-%d,F2-%d,S-%d)", s[0], s[1], s[2]);
        check(describe_text(in) == desc, "description \"%s\"", describe_text(in).c_str());
        int r[5];
        // The parsed values configure a fresh instance, whose text must equal the original, so the
        // text round-trips.
        const int got = std::sscanf(text.c_str(), "Config(%d,%d,%d,%d,%d)", &r[0], &r[1], &r[2], &r[3], &r[4]);
        Instance other(host);
        other.init();
        if (got == 5) other.config(r, 5);
        check(got == 5 && fss_text(other) == text, "%s read back gives the same text", text.c_str());
    }
    check(in.guard_intact(), "nothing written past the instance record");
}

// The script-text writer with short buffers: guard bytes after buflen stay,
// the text is always terminated, and true means the whole call fit.
void test_script_buffer(FakeHost& host) {
    // For each buflen the buffer is prefilled with 0xCC. Bytes from buflen onward must stay, a
    // zero must fall within buflen, and the result is true exactly when buflen is at least len+1.
    // For example, "Config(70,70,2,0,1)" has 19 characters: buflen 19 gives false with an empty
    // text, 20 gives true.
    Instance in(host);
    in.init();
    const int longest[5] = {INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    const int usual[5] = {70, 70, 2, 0, 1};
    for (const int* values : {usual, longest}) {
        in.config(values, 5);
        const std::string full = fss_text(in);
        const int len = static_cast<int>(full.size());
        // 67 is "Config(" (7) plus five "-2147483648" (55) plus four commas and ")".
        if (values == longest) check(len == 67, "longest script text is 67 characters (%d)", len);
        for (int buflen : {0, 1, 2, len / 2, len - 1, len, len + 1, len + 2, 4096}) {
            // 64 spare bytes past the largest buflen keep the guard check meaningful at buflen
            // 4096.
            static char buf[4096 + 64];
            std::memset(buf, 0xCC, sizeof buf);
            const bool ok = in.fss(buf, buflen);
            bool guard = true;
            for (size_t i = static_cast<size_t>(buflen); i < sizeof buf; ++i) guard = guard && buf[i] == '\xCC';
            // buflen 0 cannot hold a terminator, so it counts as terminated.
            const bool terminated = buflen < 1 || std::memchr(buf, 0, static_cast<size_t>(buflen)) != nullptr;
            const bool want_ok = buflen >= len + 1;
            const bool content = ok ? full == buf : (buflen < 1 || buf[0] == '\0');
            check(guard && terminated && ok == want_ok && content,
                  "buflen %d for %d characters: %s, nothing past buflen, terminated", buflen, len,
                  ok ? "true with the whole text" : "false with an empty text");
        }
    }
}

// 16 guard words of a fixed pattern sit before and after the pixels; filter_frame checks both
// sides after end.
struct Frame {
    std::vector<uint32_t> buf;  // guard words around the pixels
    static constexpr size_t kGuard = 16;
    explicit Frame(size_t n, uint32_t fill) : buf(n + 2 * kGuard, 0xFEEDC0DE) {
        for (size_t i = 0; i < n; ++i) buf[kGuard + i] = fill;
    }
    uint32_t* pixels() { return buf.data() + kGuard; }
    bool guards_intact(size_t n) const {
        for (size_t i = 0; i < kGuard; ++i)
            if (buf[i] != 0xFEEDC0DE || buf[kGuard + n + i] != 0xFEEDC0DE) return false;
        return true;
    }
};

// 32-bit pixels with pitch 4*w bytes and no padding; size is separate so a test can report less
// than pitch*h.
VFBitmap bitmap(uint32_t* data, int w, int h, ptrdiff_t size) {
    VFBitmap b{};
    b.data = data;
    b.depth = 32;
    b.w = w;
    b.h = h;
    b.pitch = 4 * static_cast<ptrdiff_t>(w);
    b.size = size;
    return b;
}

// One frame through init, Config, start, run, end. reported_size < 0: pitch x h.
uint64_t filter_frame(FakeHost& host, const FrameCase& c, int multithreading, bool in_place, ptrdiff_t reported_size,
                      bool* clean) {
    const size_t n = static_cast<size_t>(c.w) * static_cast<size_t>(c.h);
    const std::vector<uint32_t> input = sorv_test::noisy_picture(c.w, c.h, c.seed);
    // dst starts as 0x12345678, so any pixel the module leaves unwritten changes the hash.
    Frame src(n, 0), dst(n, 0x12345678);
    std::memcpy(src.pixels(), input.data(), n * 4);
    Instance in(host);
    in.init();
    const int v[5] = {c.level_f1, c.level_f2, c.sharp, c.interlace, multithreading};
    in.config(v, 5);
    // show_noise and disable are not Config arguments, so they are written into the record
    // directly after Config.
    in.data()->show_noise = c.show_noise;
    in.data()->disable = c.disable;
    // By default the size is 4*n, i.e. pitch*h; for example, 17x13 gives 884, while the "size
    // below w*h" mode passes just w (17).
    const ptrdiff_t size = reported_size < 0 ? 4 * static_cast<ptrdiff_t>(n) : reported_size;
    VFBitmap s = bitmap(src.pixels(), c.w, c.h, size);
    // In place, d is a copy of s and shares its pixel pointer.
    VFBitmap d = in_place ? s : bitmap(dst.pixels(), c.w, c.h, size);
    const int started = in.start(&s, &d);
    // The plane is checked between start and run: start must provide at least w*h entries, and
    // clean later requires it to be null again after end.
    const bool plane_ok = in.data()->luma_plane && in.data()->luma_plane_size >= static_cast<int32_t>(n);
    const int ran = in.run();
    const int ended = in.end();
    const uint32_t* out = in_place ? src.pixels() : dst.pixels();
    *clean = started == 0 && plane_ok && ran == 0 && ended == 0 && !in.data()->luma_plane && in.guard_intact() &&
             src.guards_intact(n) && dst.guards_intact(n) &&
             (in_place || std::memcmp(src.pixels(), input.data(), n * 4) == 0);
    // The hash covers only the n output pixels, not the guard words.
    return sorv_test::frame_hash(out, n);
}

// Reads cases until fscanf yields fewer than 10 fields. Each case runs in up to five modes, and
// each run must match the native hash with a clean lifecycle.
void test_frames(FakeHost& host, const char* expected_path, bool single_thread) {
    FILE* f = std::fopen(expected_path, "r");
    if (!check(f != nullptr, "expected hashes in %s", expected_path)) return;
    FrameCase c;
    int cases = 0, matched = 0;
    while (std::fscanf(f, SORV_FRAME_CASE_FORMAT, &c.w, &c.h, &c.seed, &c.level_f1, &c.level_f2, &c.sharp,
                       &c.interlace, &c.show_noise, &c.disable, &c.hash) == 10) {
        ++cases;
        struct Mode {
            const char* name;
            int mt;
            bool in_place;
            ptrdiff_t size;
        };
        // Under the 32-bit emulation only one thread may run at a time.
        const Mode modes[] = {{"separate", 0, false, -1},
                              {"in place", 0, true, -1},
                              {"size below w*h", 0, false, static_cast<ptrdiff_t>(c.w)},
                              {"separate, threads", 1, false, -1},
                              {"in place, threads", 1, true, -1}};
        bool all = true;
        for (const Mode& m : modes) {
            // With single_thread the two modes with mt set are skipped, leaving three.
            if (single_thread && m.mt) continue;
            bool clean = false;
            const uint64_t h = filter_frame(host, c, m.mt, m.in_place, m.size, &clean);
            const bool ok = clean && h == c.hash;
            all = all && ok;
            if (!ok)
                check(false, "%dx%d seed %llu f1=%d f2=%d sharp=%d interlace=%d noise=%d disable=%d %s: hash %llx, "
                             "native %llx, lifecycle %s",
                      c.w, c.h, c.seed, c.level_f1, c.level_f2, c.sharp, c.interlace, c.show_noise, c.disable, m.name,
                      static_cast<unsigned long long>(h), c.hash, clean ? "clean" : "FAULTY");
        }
        // A case counts as matched only when every mode that ran passed.
        matched += all;
    }
    std::fclose(f);
    // cases > 0 makes an empty or unparsable file fail.
    check(cases > 0 && matched == cases, "%d of %d frame cases byte-identical to the native engine (%s)", matched,
          cases, single_thread ? "one thread" : "one thread and workers; in place, separate, short size");
}

}  // namespace

// Registration runs first with its own hosts. The log is then reset before the shared load,
// because def() and every Instance rely on log.added from this load.
void run_module_tests(const char* module_path, const char* expected_path, bool single_thread) {
    test_registration(module_path);
    host_log() = HostLog{};
    FakeHost host;
    if (!check(host.load(module_path), "module loads for the instance tests")) return;
    test_definition(host);
    test_init(host);
    test_config(host);
    test_script_buffer(host);
    test_frames(host, expected_path, single_thread);
    host.unload();
}

}  // namespace sorv_wintest
