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

// Each buffer built by place gets this many guard bytes before the first row and after the last,
// and each luma plane in run_table gets the same margin, so a kernel writing past either end
// changes bytes that compare then finds different from the scalar run.
constexpr int kGuard = 64;  // bytes of guard before and after every frame (and its row padding)
// Every byte of a placed buffer starts with this value; guards_intact expects it wherever the
// scalar output lies outside the rows, and an output buffer not filled in place keeps it in rows a
// kernel fails to write.
constexpr uint8_t kGuardValue = 0xA5;

// One vector level: the name that init_kernels and active_kernels report for it, and its CPU flag
// bit. main takes the last offered entry as the best level and builds masks from flag - 1, so
// entries go from lowest to highest, one bit each.
struct Level {
    const char* name;
    unsigned flag;
};

// Levels 984 / 985 are where the vector kernels switch to their wide gate arithmetic.
const int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -214748365, -2151, -403, -1, 0, 1, 3, 4, 70, 100, 101,
                             402, 403, 984, 985, 2150, 2151, 214748364, 214748365, INT32_MAX};

// One randomized comparison; make_content, place, run_table and describe all read it, so the seed
// and description printed with a failure are enough to rebuild the case.
struct Case {
    sorv::FrameFormat format;
    int content;  // 0 flat, 1 checkerboard 0/max, 2 random, 3 noisy picture
    int32_t level_f1, level_f2, sharp;
    int interlace, show_noise;
    // When set, the source and destination are the same buffer, so a kernel reads rows that it may
    // already have overwritten.
    bool in_place;
    int pad;          // bytes between rows beyond the row's own
    bool bottom_up;   // rows stored last first: a negative stride
};

// Builds the one-line description used in failure messages; the layout name is looked up by the
// enum's integer value, so the table must follow the order of sorv::Layout.
std::string describe(const Case& c) {
    static const char* contents[] = {"flat", "checkerboard", "random", "picture"};
    static const char* layouts[] = {"bgra", "plane8", "plane16"};
    // snprintf cuts off a longer description instead of writing past buf.
    char buf[320];
    std::snprintf(buf, sizeof buf, "%s/%d %dx%d pad %d%s %s f1=%d f2=%d sharp=%d interlace=%d show_noise=%d %s",
                  layouts[static_cast<int>(c.format.layout)], c.format.bits, c.format.width, c.format.height, c.pad,
                  c.bottom_up ? " bottom-up" : "", contents[c.content], c.level_f1, c.level_f2, c.sharp, c.interlace,
                  c.show_noise, c.in_place ? "in place" : "separate");
    return buf;
}

// Draws a setting for a wild case: one time in four an entry of kExtremes, one time in four any
// 32-bit pattern (negatives as likely as positives), otherwise a value in [lo, hi].
int32_t pick_setting(Rng& rng, int32_t lo, int32_t hi) {
    switch (rng.below(4)) {
        case 0: return kExtremes[rng.below(sizeof kExtremes / sizeof kExtremes[0])];
        case 1: return static_cast<int32_t>(static_cast<uint32_t>(rng.next()));
        // For lo -300 and hi 300, below(601) gives an offset that is shifted into -300..300.
        default: return lo + static_cast<int32_t>(rng.below(static_cast<uint32_t>(hi - lo + 1)));
    }
}

// The frame's samples, packed: 4 bytes a BGRA pixel, 1 or 2 a plane sample.
std::vector<uint8_t> make_content(const Case& c, uint64_t seed) {
    // bps is 4 for BGRA, and 1 or 2 for a plane, matching the three branches below.
    const int w = c.format.width, h = c.format.height, bps = c.format.bytes_per_sample();
    Rng rng(seed);
    Frame px;
    switch (c.content) {
        case 0: px = flat_frame(w, h, static_cast<uint32_t>(rng.next())); break;
        // A checkerboard of all-zero and all-one pixels, so every sample swings between 0 and its
        // maximum at each step; for 16-bit planes the & top below keeps only the depth's bits.
        case 1: {
            px.resize(static_cast<size_t>(w) * h);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) px[static_cast<size_t>(i) * w + j] = ((i + j) & 1) ? 0xFFFFFFFFu : 0;
            break;
        }
        case 2: px = random_frame(w, h, seed); break;
        default: px = noisy_picture(w, h, seed); break;
    }
    std::vector<uint8_t> out(px.size() * bps);
    // The largest sample at this depth, e.g. 1023 for 10 bits; the 8-bit branches do not use it.
    const uint32_t top = (1u << c.format.bits) - 1;
    for (size_t k = 0; k < px.size(); ++k) {
        if (bps == 4) {
            std::memcpy(&out[4 * k], &px[k], 4);
        } else if (bps == 1) {
            // 8-bit planes take byte 1 of each pixel, the same byte that 16-bit pictures use as
            // their top bits.
            out[k] = static_cast<uint8_t>(px[k] >> 8);
        } else {
            // Pictures: the green byte as the top bits, random low bits; random frames now and
            // then a word above the depth's range (a host's garbage bits).
            const int shift = c.format.bits - 8;
            // For 10 bits the shift is 2: green 0x80 with byte 3 ending in binary 11 gives 0x80 <<
            // 2 | 3 = 515. Other contents are masked down to the depth.
            uint32_t v = c.content == 3 ? ((px[k] >> 8 & 0xFF) << shift | (px[k] >> 24 & ((1u << shift) - 1)))
                                        : px[k] & top;
            // When byte 2 of a random pixel is zero, the word is byte 3 times 256 and is not
            // masked, e.g. 0x4D00 = 19712, which is above 1023 at 10 bits.
            if (c.content == 2 && (px[k] >> 16 & 0xFF) == 0) v = px[k] >> 16;
            const uint16_t word = static_cast<uint16_t>(v);
            // The word is stored in host byte order, the order the 16-bit kernels read.
            std::memcpy(&out[2 * k], &word, 2);
        }
    }
    return out;
}

// A frame in a buffer framed by guard bytes, its rows `stride` bytes apart, padding guarded too.
struct Buffer {
    std::vector<uint8_t> bytes;
    uint8_t* row0;
    // Signed, because bottom-up frames step backwards from row0.
    std::ptrdiff_t stride;
};
// Rows are step bytes apart after kGuard bytes. Bottom-up puts row 0 in the last slot and steps
// back, so both orders use the same slots. Example: width 3 at 16 bits with pad 2 gives 6-byte
// rows, step 8, and for height 2 a 144-byte buffer.
Buffer place(const Case& c, const std::vector<uint8_t>* content) {
    const size_t row_bytes = static_cast<size_t>(c.format.width) * c.format.bytes_per_sample();
    const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(row_bytes) + c.pad;
    Buffer b;
    // The height * step span includes the last row's padding, so every row's padding is guarded as
    // well as both ends.
    b.bytes.assign(2 * kGuard + step * c.format.height, kGuardValue);
    b.stride = c.bottom_up ? -step : step;
    b.row0 = b.bytes.data() + kGuard + (c.bottom_up ? step * (c.format.height - 1) : 0);
    if (content)
        for (int i = 0; i < c.format.height; ++i)
            std::memcpy(b.row0 + i * b.stride, content->data() + i * row_bytes, row_bytes);
    return b;
}

// Runs one table's kernels over the case; the output buffer with its guards.
std::vector<uint8_t> run_table(const sorv::KernelTable& t, const Case& c, const std::vector<uint8_t>& content,
                               std::vector<uint8_t>& luma) {
    const sorv::FrameFormat& f = c.format;
    Buffer src = place(c, &content);
    // Unless the case is in place, the destination rows start as guard bytes, so any byte the
    // kernel leaves unwritten keeps kGuardValue.
    Buffer dst = place(c, c.in_place ? &content : nullptr);
    const Buffer& from = c.in_place ? dst : src;
    const size_t n = static_cast<size_t>(f.width) * f.height;
    // The luma plane is one byte per pixel with kGuard bytes on each side. It is filled with 0x5A
    // in both runs, so bytes neither table writes still agree.
    luma.assign(n + 2 * kGuard, 0x5A);
    uint8_t* plane = luma.data() + kGuard;
    for (int i = 0; i < f.height; ++i)
        t.luma_of(f.layout)(from.row0 + i * from.stride, plane + static_cast<size_t>(i) * f.width, f.width, f.bits - 8);
    const sorv::KernelParams p = sorv::kernel_params(f, from.row0, from.stride, dst.row0, dst.stride, plane,
                                                     c.level_f1, c.level_f2, c.sharp, c.interlace, c.show_noise);
    // Rows are filtered in order, one call each, through the table's kernel for this layout.
    for (int32_t row = 0; row < f.height; ++row) t.row_of(f.layout)(p, row);
    // The whole buffer is returned, guards and padding included, so compare also catches stray
    // writes.
    return dst.bytes;
}

// Luma is compared first, and only the first differing byte is reported. A luma position is
// shifted by kGuard into row and column: at width 5, k = 76 gives n = 12, which is row 2, column
// 2.
bool compare(const char* level, const Case& c, uint64_t seed, const std::vector<uint8_t>& want,
             const std::vector<uint8_t>& got, const std::vector<uint8_t>& want_luma,
             const std::vector<uint8_t>& got_luma) {
    const int w = c.format.width;
    for (size_t k = 0; k < want_luma.size(); ++k)
        if (want_luma[k] != got_luma[k]) {
            const long n = static_cast<long>(k) - kGuard;
            std::printf("FAIL %s luma: seed %" PRIu64 ", %s: byte %ld (row %ld, column %ld): want %u, got %u\n",
                        level, seed, describe(c).c_str(), n, n / w, n % w, want_luma[k], got_luma[k]);
            return false;
        }
    // Both buffers come from place with the same case, so they have the same size and layout.
    for (size_t k = 0; k < want.size(); ++k)
        if (want[k] != got[k]) {
            std::printf("FAIL %s: seed %" PRIu64 ", %s: buffer byte %ld (guard %d, rows from %d): want %02x, got %02x\n",
                        level, seed, describe(c).c_str(), static_cast<long>(k), kGuard, kGuard, want[k], got[k]);
            return false;
        }
    return true;
}

// The reference itself writes nothing outside the rows: guards and row padding keep their bytes.
bool guards_intact(const Case& c, const std::vector<uint8_t>& out) {
    const size_t row_bytes = static_cast<size_t>(c.format.width) * c.format.bytes_per_sample();
    const size_t step = row_bytes + c.pad;
    for (size_t k = 0; k < out.size(); ++k) {
        // A byte is in a row if it lies in the height * step span and its offset within its step
        // is below row_bytes; with 6-byte rows and step 8, offsets 6 and 7 are padding.
        const bool in_row = k >= kGuard && k < kGuard + step * c.format.height && (k - kGuard) % step < row_bytes;
        if (!in_row && out[k] != kGuardValue) {
            std::printf("FAIL scalar: %s: wrote buffer byte %zu outside the rows\n", describe(c).c_str(), k);
            return false;
        }
    }
    return true;
}

// The luma pass of every 24-bit colour (with noise in byte 3), in counting order and
// in a scrambled one, so that each vector meets many mixes of neighbours.
bool check_all_colours(const char* level, const sorv::KernelTable& scalar, const sorv::KernelTable& t) {
    // 2^24 pixels, so both orders build and compare a 16M-pixel row.
    constexpr uint32_t kColours = 1u << 24;
    std::vector<uint32_t> px(kColours);
    std::vector<uint8_t> want(kColours), got(kColours);
    for (int order = 0; order < 2; ++order) {
        for (uint32_t k = 0; k < kColours; ++k) {
            const uint32_t colour = order ? (k * 2654435761u) & (kColours - 1) : k;  // odd multiplier: a permutation
            // Byte 3 takes the top byte of a product of k, so it changes along the row
            // independently of the colour order.
            px[k] = colour | ((k * 40503u) & 0xFF000000u);
        }
        // The whole row goes in a single call with shift 0.
        scalar.luma_of(sorv::Layout::bgra)(px.data(), want.data(), static_cast<int32_t>(kColours), 0);
        t.luma_of(sorv::Layout::bgra)(px.data(), got.data(), static_cast<int32_t>(kColours), 0);
        for (uint32_t k = 0; k < kColours; ++k)
            if (want[k] != got[k]) {
                std::printf("FAIL %s luma of colour %06x: want %u, got %u\n", level, px[k] & 0xFFFFFF, want[k], got[k]);
                return false;
            }
    }
    return true;
}

}  // namespace

// The luma pass of every 16-bit word at every depth, garbage above the depth's range included.
bool check_all_words(const char* level, const sorv::KernelTable& scalar, const sorv::KernelTable& t) {
    std::vector<uint16_t> words(1 << 16);
    // Each 16-bit value appears once, in scrambled order.
    for (size_t k = 0; k < words.size(); ++k) words[k] = static_cast<uint16_t>(k * 40503u);  // odd: a permutation
    std::vector<uint8_t> want(words.size()), got(words.size());
    // Every depth from 8 to 16 is tried, though the random cases use only those in kBits; words
    // above a depth's range stay in the input.
    for (int32_t bits = 8; bits <= 16; ++bits) {
        const int32_t n = static_cast<int32_t>(words.size());
        scalar.luma_of(sorv::Layout::plane16)(words.data(), want.data(), n, bits - 8);
        t.luma_of(sorv::Layout::plane16)(words.data(), got.data(), n, bits - 8);
        for (size_t k = 0; k < words.size(); ++k)
            if (want[k] != got[k]) {
                std::printf("FAIL %s luma of %d-bit word %04x: want %u, got %u\n", level, bits, words[k], want[k],
                            got[k]);
                return false;
            }
    }
    return true;
}

int main(int argc, char** argv) {
    // Zero means no seed was given, and it is replaced by the clock below, so --seed 0 cannot
    // repeat a run.
    uint64_t seed = 0;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        // Base 0 also takes 0x hexadecimal and leading-zero octal seeds.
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
    // With no CPU flags given, this table is the scalar reference that every level is compared
    // against.
    sorv::init_kernels(&scalar, 0);
    const Level levels[] = {{"sse2", sorv::kCpuSse2}, {"avx2", sorv::kCpuAvx2}, {"avx512", sorv::kCpuAvx512}};
    int passed = 0, failed = 0, skipped = 0;

    // Dispatch must really pick the vector kernels: a silent fall-back to scalar would pass everything.
    const unsigned built = sorv::built_kernel_levels();
    // best becomes the highest level that is both built and offered, since the last match in the
    // loop wins.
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

    // One row, two rows, and larger even and odd heights.
    const int heights[] = {1, 2, 12, 13, 25};
    const int32_t kBits[] = {8, 9, 10, 12, 16};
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
        // The mask keeps this level's bit and every lower bit the processor offers, so
        // init_kernels may choose this level but nothing higher; for flag 0b100 the mask is 0b111.
        sorv::init_kernels(&t, cpu & (l.flag | (l.flag - 1)));
        // If init_kernels chose a different level, the comparisons would test the wrong code, so
        // the level is counted as failed and its cases are skipped.
        if (std::strcmp(t.name, l.name) != 0) {
            std::printf("FAIL %s: init_kernels chose %s\n", l.name, t.name);
            ++failed;
            continue;
        }
        // The two exhaustive checks each count as a failure toward the limit of five; cases starts
        // at 2 to count them.
        int level_failed = (check_all_colours(l.name, scalar, t) ? 0 : 1) + (check_all_words(l.name, scalar, t) ? 0 : 1);
        int cases = 2;
        // Each level gets its own sequence of cases, and it still follows from the printed seed.
        Rng rng(seed ^ l.flag);
        // A level stops after its fifth failure: the first ones say what is wrong.
        for (int round = 0; round < rounds && level_failed < 5; ++round)
            for (int w = 1; w <= 80 && level_failed < 5; ++w)
                for (int h : heights) {
                    Case c;
                    c.format.layout = static_cast<sorv::Layout>(rng.below(sorv::kLayoutCount));
                    c.format.width = w;
                    c.format.height = h;
                    c.format.bits = c.format.layout == sorv::Layout::plane16 ? kBits[rng.below(5)] : 8;
                    // One case in three gets padding of 0, 1 or 2 whole samples per row.
                    c.pad = rng.below(3) == 0 ? static_cast<int>(rng.below(3)) * c.format.bytes_per_sample() : 0;
                    c.bottom_up = rng.below(4) == 0;
                    c.content = static_cast<int>(rng.below(4));
                    // One case in three draws its settings through pick_setting; the rest stay in
                    // ordinary ranges.
                    const bool wild = rng.below(3) == 0;
                    c.level_f1 = wild ? pick_setting(rng, -300, 300) : static_cast<int32_t>(rng.below(101));
                    c.level_f2 = wild ? pick_setting(rng, -300, 300) : static_cast<int32_t>(rng.below(101));
                    c.sharp = wild ? pick_setting(rng, -50, 50) : static_cast<int32_t>(rng.below(7));
                    c.interlace = static_cast<int>(rng.below(2));
                    c.show_noise = static_cast<int>(rng.below(2));
                    c.in_place = rng.below(2) == 1;
                    // The content seed comes from the level's sequence, so the frame is
                    // reproducible from the seed.
                    const uint64_t content_seed = rng.next();
                    const std::vector<uint8_t> src = make_content(c, content_seed);
                    std::vector<uint8_t> want_luma, got_luma;
                    const auto want = run_table(scalar, c, src, want_luma);
                    const auto got = run_table(t, c, src, got_luma);
                    ++cases;
                    // The scalar output's guards are checked first; if they fail, compare is not
                    // run. The failure count goes up only on a failure, and the fifth one leaves
                    // the height loop while the outer conditions end the rest.
                    if (!(guards_intact(c, want) && compare(l.name, c, seed, want, got, want_luma, got_luma)) &&
                        ++level_failed >= 5)
                        break;
                }
        std::printf("%s: %d cases, %d failed\n", l.name, cases, level_failed);
        // A level with any failure counts once in the summary.
        if (level_failed) ++failed;
        else ++passed;
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    // Skipped levels alone do not fail the run.
    return failed ? 1 : 0;
}
