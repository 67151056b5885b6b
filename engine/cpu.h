// Processor features and the choice of kernels: detected once, can be lowered
// by a mask (tests, benchmarks, the CLI's --cpu).
#pragma once

#include "engine/kernel.h"

namespace sorv {

enum CpuFlag : unsigned {
    kCpuSse2 = 1u << 0,
    kCpuAvx2 = 1u << 1,     // with OS support for the YMM state
    kCpuAvx512 = 1u << 2,   // F + BW + VL, with OS support for the ZMM state
    kCpuSimd128 = 1u << 3,  // WebAssembly SIMD: set in the module built for it, which loads only where it validates
};

// Features of this processor and operating system (CPUID plus XGETBV).
unsigned detect_cpu_flags();

// The levels this build has kernels for (the chooser takes the best of
// these that the processor offers).
unsigned built_kernel_levels();

// Fills the table with the scalar kernels, then with each faster level that
// the flags allow. Pure: no global state.
void init_kernels(KernelTable* table, unsigned cpu_flags);

// The kernels every run uses: detected once, intersected with the mask.
const KernelTable& active_kernels();
// Lowers the level: active kernels become init_kernels(detected & mask).
// Call before frames run (not while a frame is in progress).
void set_cpu_mask(unsigned mask);

// The kernel levels by name, lowest first, each with the mask that keeps it
// and the levels below it: the one list behind --cpu, its help and --version.
struct CpuLevel {
    const char* name;
    unsigned mask;
};
inline constexpr CpuLevel kCpuLevels[] = {
    {"scalar", 0},
    {"sse2", kCpuSse2},
    {"avx2", kCpuSse2 | kCpuAvx2},
    {"avx512", kCpuSse2 | kCpuAvx2 | kCpuAvx512},
};

// Name to its level's mask; false for an unknown name.
bool cpu_mask_for_level(const char* name, unsigned* mask);

// The names for a user: "scalar, sse2, avx2 or avx512".
const char* cpu_level_names();

}  // namespace sorv
