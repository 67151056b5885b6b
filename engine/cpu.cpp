// CPU feature detection and the choice of kernels.
#include "engine/cpu.h"

#include <cstring>
#include <string>

#if SORV_X86_KERNELS
#include "engine/x86/kernels_x86.h"
#endif
#if SORV_WASM_SIMD128
#include "engine/wasm/kernels_wasm.h"
#endif

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define SORV_X86 1
#endif

namespace sorv {

namespace {

#if SORV_X86
// Reads XCR0 (XGETBV with ECX 0), whose bits tell which register states the OS saves; callers
// reach it only after checking OSXSAVE, which the instruction requires.
uint64_t read_xcr0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}
#endif

// Null until set_cpu_mask runs; from then on active_kernels returns g_forced instead of the
// detected table.
const KernelTable* g_active = nullptr;
KernelTable g_forced;

}  // namespace

unsigned detect_cpu_flags() {
    unsigned flags = 0;
#if SORV_X86
    unsigned a, b, c, d;
    // Without CPUID leaf 1 there are no flags at all, not even SSE2.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    if (d & (1u << 26)) flags |= kCpuSse2;
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!osxsave || !avx) return flags;
    const uint64_t xcr0 = read_xcr0();
    if ((xcr0 & 0x6) != 0x6) return flags;  // XMM and YMM state saved by the OS
    // Leaf 7 must exist before it is queried for AVX2 and AVX-512.
    if (__get_cpuid_max(0, nullptr) < 7) return flags;
    __cpuid_count(7, 0, a, b, c, d);
    if (b & (1u << 5)) flags |= kCpuAvx2;
    const bool avx512 = (b & (1u << 16)) && (b & (1u << 30)) && (b & (1u << 31));  // F, BW, VL
    if (avx512 && (xcr0 & 0xE6) == 0xE6) flags |= kCpuAvx512;  // opmask and ZMM state too
#endif
#if SORV_WASM_SIMD128
    flags |= kCpuSimd128;
#endif
    return flags;
}

void init_kernels(KernelTable* table, unsigned cpu_flags) {
    // Scalar first, then each allowed level in rising order, so the highest allowed level's fill
    // is applied last.
    fill_kernels_scalar(table);
#if SORV_X86_KERNELS
    if (cpu_flags & kCpuSse2) fill_kernels_sse2(table);
    if (cpu_flags & kCpuAvx2) fill_kernels_avx2(table);
#if SORV_X86_AVX512
    if (cpu_flags & kCpuAvx512) fill_kernels_avx512(table);
#endif
#elif SORV_WASM_SIMD128
    if (cpu_flags & kCpuSimd128) fill_kernels_simd128(table);
#else
    (void)cpu_flags;
#endif
}

unsigned built_kernel_levels() {
    unsigned levels = 0;
#if SORV_X86_KERNELS
    levels |= kCpuSse2 | kCpuAvx2;
#endif
#if SORV_X86_AVX512
    levels |= kCpuAvx512;
#endif
#if SORV_WASM_SIMD128
    levels |= kCpuSimd128;
#endif
    return levels;
}

const KernelTable& active_kernels() {
    if (g_active) return *g_active;
    // Built once, on the first call made while no mask is set; a function-local static makes that
    // initialization thread-safe.
    static const KernelTable detected = [] {
        KernelTable t;
        init_kernels(&t, detect_cpu_flags());
        return t;
    }();
    return detected;
}

void set_cpu_mask(unsigned mask) {
    // Intersecting with the detected flags means a mask can only lower the level: on an AVX-512
    // machine, the avx2 mask gives the avx2 kernels.
    init_kernels(&g_forced, detect_cpu_flags() & mask);
    g_active = &g_forced;
}

const char* active_level_name() { return active_kernels().name; }

const char* level_name_for(unsigned cpu_flags) {
    KernelTable t;
    init_kernels(&t, cpu_flags);
    return t.name;  // a literal
}

bool cpu_mask_for_level(const char* name, unsigned* mask) {
    // Linear search; *mask is left untouched when no name matches.
    for (const CpuLevel& l : kCpuLevels)
        if (std::strcmp(l.name, name) == 0) {
            *mask = l.mask;
            return true;
        }
    return false;
}

const char* cpu_level_names() {
    static const std::string names = [] {
        const size_t n = sizeof kCpuLevels / sizeof kCpuLevels[0];
        std::string s;
        // No separator goes before the first name, " or " goes before the last (k + 1 == n), and
        // ", " goes elsewhere; a single name stands alone.
        for (size_t k = 0; k < n; ++k) s += (k == 0 ? "" : k + 1 == n ? " or " : ", ") + std::string(kCpuLevels[k].name);
        return s;
    }();
    return names.c_str();
}

}  // namespace sorv
