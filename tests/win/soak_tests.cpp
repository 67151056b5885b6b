// Soak: thousands of start / run / end cycles and script round trips on one
// loaded module, frames changing size every cycle, with the process's memory
// and handle count compared before and after. Reports the figures.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/win/fake_host.h"
#include "tests/support/frames.h"
#include "tests/win/module_tests.h"

namespace sorv_wintest {

namespace {

struct Usage {
    size_t committed;       // bytes the process has committed (pagefile usage)
    size_t working_set;
    uintptr_t next_handle;  // the value a new handle gets: grows with every handle left open
};

Usage usage() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const uintptr_t value = reinterpret_cast<uintptr_t>(probe);
    CloseHandle(probe);
    return {pmc.PagefileUsage, pmc.WorkingSetSize, value};
}

// One cycle: a new instance, Config from the previous cycle's script text, start,
// a few frames (separate and in place), end; the script text read back.
bool cycle(FakeHost& host, int k, std::vector<uint32_t>& src, std::vector<uint32_t>& dst, char* script) {
    static const int sizes[][2] = {{1, 1}, {7, 3}, {64, 48}, {161, 97}, {33, 250}, {320, 2}, {13, 13}, {97, 161}};
    const int w = sizes[k % 8][0] + (k % 5), h = sizes[k % 8][1] + (k % 3);
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    src = sorv_test::noisy_picture(w, h, static_cast<uint64_t>(k));
    dst.assign(n, 0);

    Instance in(host);
    bool ok = in.init() == 0;
    const int v[5] = {k % 101, (k * 7) % 101, k % 7, k & 1, (k >> 1) & 1};
    in.config(v, 5);
    VFBitmap s{}, d{};
    s.data = src.data();
    d.data = dst.data();
    s.depth = d.depth = 32;
    s.w = d.w = w;
    s.h = d.h = h;
    s.pitch = d.pitch = 4 * static_cast<ptrdiff_t>(w);
    s.size = d.size = (k % 4 == 0) ? static_cast<ptrdiff_t>(n) : 4 * static_cast<ptrdiff_t>(n);  // short sizes too
    ok &= in.start(&s, &d) == 0;
    for (int f = 0; f < 3; ++f) ok &= in.run() == 0;
    VFBitmap same = s;
    FilterActivation* fa = in.fa();
    fa->dst = &same;
    ok &= in.run() == 0;
    fa->dst = &d;
    ok &= in.end() == 0;
    ok &= in.fss(script, 4096);
    int back[5];
    ok &= std::sscanf(script, "Config(%d,%d,%d,%d,%d)", &back[0], &back[1], &back[2], &back[3], &back[4]) == 5 &&
          std::memcmp(back, v, sizeof v) == 0;
    ok &= in.guard_intact() && !in.data()->luma_plane;
    return ok;
}

}  // namespace

void run_soak_tests(const char* module_path, int cycles) {
    FakeHost host;
    if (!check(host.load(module_path), "load %s", module_path)) return;
    std::vector<uint32_t> src, dst;
    char script[4096];
    const int warmup = cycles / 10 > 50 ? 50 : cycles / 10;
    int failures = 0;
    Usage before{};
    const DWORD t0 = GetTickCount();
    for (int k = 0; k < cycles; ++k) {
        if (k == warmup) before = usage();
        if (!cycle(host, k, src, dst, script)) ++failures;
    }
    src.clear();
    dst.clear();
    const Usage after = usage();
    const double seconds = (GetTickCount() - t0) / 1000.0;
    std::printf("soak: %d cycles (each: Config, start, 4 frames, end, script text) in %.1f s\n", cycles, seconds);
    std::printf("soak: committed memory %.0f KiB after warm-up, %.0f KiB at the end; working set %.0f KiB, %.0f KiB\n",
                before.committed / 1024.0, after.committed / 1024.0, before.working_set / 1024.0,
                after.working_set / 1024.0);
    std::printf("soak: next handle value 0x%llx after warm-up, 0x%llx at the end\n",
                static_cast<unsigned long long>(before.next_handle), static_cast<unsigned long long>(after.next_handle));
    check(failures == 0, "%d of %d cycles failed", failures, cycles);
    // Planes and frames come and go with each cycle; anything left over would grow with the count.
    const long long grown = static_cast<long long>(after.committed) - static_cast<long long>(before.committed);
    check(before.committed > 0 && grown <= 1024 * 1024, "committed memory flat within 1 MiB (%+lld KiB)", grown / 1024);
    // Each cycle starts several worker threads; a handle left open per thread would show by the thousand.
    check(after.next_handle <= before.next_handle + 64 * 4, "no handles left behind by worker threads");
    host.unload();
}

}  // namespace sorv_wintest
