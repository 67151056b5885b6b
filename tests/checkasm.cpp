// Differential checker: every kernel level this processor offers against the
// scalar reference, on random and extreme frames, with guard bytes around the
// output. Prints the seed every run; `checkasm --seed N` repeats a run.
// Ends with "N passed, N failed, N skipped".
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;

namespace {

constexpr int kGuard = 64;  // pixels of guard before and after every output
constexpr uint32_t kGuardValue = 0xA5C3E1F7u;

struct Level {
    const char* name;
    unsigned flag;
};

// Levels 984 / 985 are where the vector kernels switch to their wide gate arithmetic.
const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -214748365, -2151, -403, -1, 0, 1, 3, 4, 70, 100, 101,
                             402, 403, 984, 985, 2150, 2151, 214748364, 214748365, INT32_MAX};

struct Case {
    int w, h;
    int content;  // 0 flat, 1 checkerboard 0/255, 2 random, 3 noisy picture
    int32_t level_f1, level_f2, sharp;
    int interlace, show_noise;
    bool in_place;
};

std::string describe(const Case& c) {
    static const char* contents[] = {"flat", "checkerboard", "random", "picture"};
    char buf[256];
    std::snprintf(buf, sizeof buf, "%dx%d %s f1=%d f2=%d sharp=%d interlace=%d show_noise=%d %s", c.w, c.h,
                  contents[c.content], c.level_f1, c.level_f2, c.sharp, c.interlace, c.show_noise,
                  c.in_place ? "in place" : "separate");
    return buf;
}

int32_t pick_setting(Rng& rng, int32_t lo, int32_t hi) {
    switch (rng.below(4)) {
        case 0: return kExtremes[rng.below(sizeof kExtremes / sizeof kExtremes[0])];
        case 1: return static_cast<int32_t>(static_cast<uint32_t>(rng.next()));
        default: return lo + static_cast<int32_t>(rng.below(static_cast<uint32_t>(hi - lo + 1)));
    }
}

Frame make_content(const Case& c, uint64_t seed) {
    Rng rng(seed);
    switch (c.content) {
        case 0: return flat_frame(c.w, c.h, static_cast<uint32_t>(rng.next()));
        case 1: {
            Frame f(static_cast<size_t>(c.w) * c.h);
            for (int i = 0; i < c.h; ++i)
                for (int j = 0; j < c.w; ++j) f[static_cast<size_t>(i) * c.w + j] = ((i + j) & 1) ? 0xFFFFFFFFu : 0;
            return f;
        }
        case 2: return random_frame(c.w, c.h, seed);
        default: return noisy_picture(c.w, c.h, seed);
    }
}

// Runs one table's kernels over the case; output framed by guard pixels.
std::vector<uint32_t> run_table(const sorv::KernelTable& t, const Case& c, const Frame& src,
                                std::vector<uint8_t>& luma) {
    const size_t n = src.size();
    std::vector<uint32_t> buf(n + 2 * kGuard, kGuardValue);
    uint32_t* dst = buf.data() + kGuard;
    if (c.in_place) std::memcpy(dst, src.data(), n * sizeof(uint32_t));
    luma.assign(n + 2 * kGuard, 0x5A);
    uint8_t* plane = luma.data() + kGuard;
    t.luma(c.in_place ? dst : src.data(), plane, static_cast<int32_t>(n));
    const sorv::KernelParams p = sorv::kernel_params(c.in_place ? dst : src.data(), dst, plane, c.w, c.h, c.level_f1,
                                                     c.level_f2, c.sharp, c.interlace, c.show_noise);
    for (int32_t row = 0; row < c.h; ++row) t.suppress_row(p, row);
    return buf;
}

bool compare(const char* level, const Case& c, uint64_t seed, const std::vector<uint32_t>& want,
             const std::vector<uint32_t>& got, const std::vector<uint8_t>& want_luma,
             const std::vector<uint8_t>& got_luma) {
    for (size_t k = 0; k < want_luma.size(); ++k)
        if (want_luma[k] != got_luma[k]) {
            const long n = static_cast<long>(k) - kGuard;
            std::printf("FAIL %s luma: seed %" PRIu64 ", %s: byte %ld (row %ld, column %ld): want %u, got %u\n",
                        level, seed, describe(c).c_str(), n, n / c.w, n % c.w, want_luma[k], got_luma[k]);
            return false;
        }
    for (size_t k = 0; k < want.size(); ++k)
        if (want[k] != got[k]) {
            const long n = static_cast<long>(k) - kGuard;
            const bool guard = n < 0 || n >= static_cast<long>(c.w) * c.h;
            std::printf("FAIL %s: seed %" PRIu64 ", %s: %s %ld (row %ld, column %ld): want %08x, got %08x\n", level,
                        seed, describe(c).c_str(), guard ? "guard pixel" : "pixel", n, guard ? -1 : n / c.w,
                        guard ? -1 : n % c.w, want[k], got[k]);
            return false;
        }
    return true;
}

// The luma pass of every 24-bit colour (with noise in byte 3), in counting order and
// in a scrambled one, so that each vector meets many mixes of neighbours.
bool check_all_colours(const char* level, const sorv::KernelTable& scalar, const sorv::KernelTable& t) {
    constexpr uint32_t kColours = 1u << 24;
    std::vector<uint32_t> px(kColours);
    std::vector<uint8_t> want(kColours), got(kColours);
    for (int order = 0; order < 2; ++order) {
        for (uint32_t k = 0; k < kColours; ++k) {
            const uint32_t colour = order ? (k * 2654435761u) & (kColours - 1) : k;  // odd multiplier: a permutation
            px[k] = colour | ((k * 40503u) & 0xFF000000u);
        }
        scalar.luma(px.data(), want.data(), static_cast<int32_t>(kColours));
        t.luma(px.data(), got.data(), static_cast<int32_t>(kColours));
        for (uint32_t k = 0; k < kColours; ++k)
            if (want[k] != got[k]) {
                std::printf("FAIL %s luma of colour %06x: want %u, got %u\n", level, px[k] & 0xFFFFFF, want[k], got[k]);
                return false;
            }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 0;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = std::strtoull(argv[++i], nullptr, 0);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: checkasm [--seed N] [--rounds N]\n");
            return 2;
        }
    }
    if (!seed) seed = static_cast<uint64_t>(std::time(nullptr));
    const unsigned cpu = sorv::detect_cpu_flags();
    std::printf("checkasm: seed %" PRIu64 " (repeat with --seed %" PRIu64 ")\n", seed, seed);

    sorv::KernelTable scalar;
    sorv::init_kernels(&scalar, 0);
    const Level levels[] = {{"sse2", sorv::kCpuSse2}, {"avx2", sorv::kCpuAvx2}, {"avx512", sorv::kCpuAvx512}};
    int passed = 0, failed = 0, skipped = 0;

    // Dispatch must really pick the vector kernels: a silent fall-back to scalar would pass everything.
    const unsigned built = sorv::built_kernel_levels();
    unsigned best = 0;
    for (const Level& l : levels)
        if (cpu & built & l.flag) best = l.flag;
    if (best) {
        const char* want = nullptr;
        for (const Level& l : levels)
            if (l.flag == best) want = l.name;
        if (std::strcmp(sorv::active_kernels().name, want) == 0) ++passed;
        else {
            std::printf("FAIL dispatch: the processor offers %s but the active kernels are %s\n", want,
                        sorv::active_kernels().name);
            ++failed;
        }
    }

    const int heights[] = {1, 2, 12, 13, 25};
    for (const Level& l : levels) {
        if (!(built & l.flag)) {
            std::printf("%s: skipped (not built for this target)\n", l.name);
            ++skipped;
            continue;
        }
        if (!(cpu & l.flag)) {
            std::printf("%s: skipped (not offered by this processor)\n", l.name);
            ++skipped;
            continue;
        }
        sorv::KernelTable t;
        sorv::init_kernels(&t, cpu & (l.flag | (l.flag - 1)));
        if (std::strcmp(t.name, l.name) != 0) {
            std::printf("FAIL %s: init_kernels chose %s\n", l.name, t.name);
            ++failed;
            continue;
        }
        int level_failed = check_all_colours(l.name, scalar, t) ? 0 : 1, cases = 1;
        Rng rng(seed ^ l.flag);
        // A level stops after its fifth failure: the first ones say what is wrong.
        for (int round = 0; round < rounds && level_failed < 5; ++round)
            for (int w = 1; w <= 80 && level_failed < 5; ++w)
                for (int h : heights) {
                    Case c;
                    c.w = w;
                    c.h = h;
                    c.content = static_cast<int>(rng.below(4));
                    const bool wild = rng.below(3) == 0;
                    c.level_f1 = wild ? pick_setting(rng, -300, 300) : static_cast<int32_t>(rng.below(101));
                    c.level_f2 = wild ? pick_setting(rng, -300, 300) : static_cast<int32_t>(rng.below(101));
                    c.sharp = wild ? pick_setting(rng, -50, 50) : static_cast<int32_t>(rng.below(7));
                    c.interlace = static_cast<int>(rng.below(2));
                    c.show_noise = static_cast<int>(rng.below(2));
                    c.in_place = rng.below(2) == 1;
                    const uint64_t content_seed = rng.next();
                    const Frame src = make_content(c, content_seed);
                    std::vector<uint8_t> want_luma, got_luma;
                    const auto want = run_table(scalar, c, src, want_luma);
                    const auto got = run_table(t, c, src, got_luma);
                    ++cases;
                    if (!compare(l.name, c, seed, want, got, want_luma, got_luma) && ++level_failed >= 5) break;
                }
        std::printf("%s: %d cases, %d failed\n", l.name, cases, level_failed);
        if (level_failed) ++failed;
        else ++passed;
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed ? 1 : 0;
}
