// Kernel levels as front-ends see them: what this processor offers, the
// names behind --cpu and --version, and a cap for tests and users. Detected
// once; the kernels themselves stay inside the engine.
#pragma once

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

// The name of the level the engine uses ("scalar", "sse2", "avx2", ...), and
// of the one it would use were the processor's features `cpu_flags`.
const char* active_level_name();
const char* level_name_for(unsigned cpu_flags);

// Lowers the level: the engine uses the best level within detected & mask.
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
