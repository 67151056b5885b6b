// The kernels at the largest frame the engine accepts, 2^31 - 1 pixels in one
// column or one row: run through row ranges (and, across the row, pixel by
// pixel) over memory reserved but never committed, so only the pixels touched
// cost anything. Under UBSan this holds the coordinate arithmetic free of
// signed overflow; everywhere it holds the bytes equal to a small frame's.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/cpu.h"
#include "engine/kernel.h"
#include "tests/support/filter_run.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

using namespace sorv_test;

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kSkip = true;  // the race detector would shadow every reserved byte
#else
constexpr bool kSkip = sizeof(void*) < 8;  // 10 GiB of address space
#endif

// Reserved, zero on first touch, returned on destruction.
class Reserved {
public:
    explicit Reserved(size_t bytes) : bytes_(bytes) {
#if !defined(_WIN32)
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        at_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#endif
    }
    ~Reserved() {
#if !defined(_WIN32)
        if (at_) munmap(at_, bytes_);
#endif
    }
    Reserved(const Reserved&) = delete;
    Reserved& operator=(const Reserved&) = delete;
    template <typename T>
    T* as() const { return reinterpret_cast<T*>(at_); }

private:
    size_t bytes_;
    char* at_ = nullptr;
};

// Every kernel level this processor offers, scalar first.
template <typename Body>
void for_each_level(Body body) {
    for (const char* level : {"scalar", "sse2", "avx2", "avx512"}) {
        unsigned mask;
        if (!sorv::cpu_mask_for_level(level, &mask)) continue;
        sorv::set_cpu_mask(mask);
        if (!std::strcmp(sorv::active_kernels().name, level)) body(level);
    }
    sorv::set_cpu_mask(~0u);
}

constexpr int32_t kLargest = INT32_MAX;
constexpr int kTail = 32;  // pixels of content at the far end: the 12-pixel reach of an interlaced tap and more
constexpr int kOut = 9;    // output pixels checked there

}  // namespace

// A frame 1 pixel wide: the last rows, whose taps reach below the frame.
TEST(KernelSizeEdge, LastRowsOfAOneColumnFrame) {
    if (kSkip) GTEST_SKIP() << "needs a 64-bit address space";
    const size_t n = static_cast<size_t>(kLargest);
    Reserved src(n * 4), dst(n * 4), luma(n);
    ASSERT_TRUE(src.as<void>() && dst.as<void>() && luma.as<void>()) << "no 10 GiB of address space";
    const Frame tail = noisy_picture(1, kTail, 3);
    const size_t first = n - kTail;
    std::memcpy(src.as<uint32_t>() + first, tail.data(), kTail * 4);
    sorv::luma_scalar(src.as<uint32_t>() + first, luma.as<uint8_t>() + first, kTail);
    for (int interlace : {0, 1}) {
        Settings s;
        s.interlace = interlace;
        const Frame small = filter(tail, 1, kTail, s);
        for_each_level([&](const char* level) {
            const sorv::KernelParams p = sorv::kernel_params(src.as<uint32_t>(), dst.as<uint32_t>(), luma.as<uint8_t>(), 1,
                                                             kLargest, s.level_f1, s.level_f2, s.sharp, s.interlace, 0);
            sorv::suppress_row_range(p, kLargest - kOut, kLargest, 1);
            for (int k = 0; k < kOut; ++k)
                ASSERT_EQ(dst.as<uint32_t>()[n - kOut + k], small[kTail - kOut + k])
                    << level << ", interlace " << interlace << ", row " << kLargest - kOut + k;
        });
    }
}

// A frame 1 row high: the last columns, whose taps reach past the row's end.
// (A whole row of this width is 2^31 pixels of work: the columns go one by one.)
TEST(KernelSizeEdge, LastColumnsOfAOneRowFrame) {
    if (kSkip) GTEST_SKIP() << "needs a 64-bit address space";
    const size_t n = static_cast<size_t>(kLargest);
    Reserved src(n * 4), dst(n * 4), luma(n);
    ASSERT_TRUE(src.as<void>() && dst.as<void>() && luma.as<void>()) << "no 10 GiB of address space";
    const Frame tail = noisy_picture(kTail, 1, 4);
    const size_t first = n - kTail;
    std::memcpy(src.as<uint32_t>() + first, tail.data(), kTail * 4);
    sorv::luma_scalar(src.as<uint32_t>() + first, luma.as<uint8_t>() + first, kTail);
    const Frame small = filter(tail, kTail, 1, Settings{});
    const Settings s;
    const sorv::KernelParams p = sorv::kernel_params(src.as<uint32_t>(), dst.as<uint32_t>(), luma.as<uint8_t>(),
                                                     kLargest, 1, s.level_f1, s.level_f2, s.sharp, 0, 0);
    for (int k = 0; k < kOut; ++k) {
        sorv::suppress_pixel_scalar(p, 0, kLargest - kOut + k);
        ASSERT_EQ(dst.as<uint32_t>()[n - kOut + k], small[kTail - kOut + k]) << "column " << kLargest - kOut + k;
    }
}
