// The x86 vector kernels, one set per instruction-set level; each lives in
// its own translation unit compiled for that level. Only the chooser calls them.
#pragma once

#include "engine/kernel.h"

namespace sorv {

void luma_sse2(const uint32_t* src, uint8_t* luma, int32_t n);
void suppress_row_sse2(const KernelParams& p, int32_t row);
void luma_avx2(const uint32_t* src, uint8_t* luma, int32_t n);
void suppress_row_avx2(const KernelParams& p, int32_t row);
// 64-bit builds only.
void luma_avx512(const uint32_t* src, uint8_t* luma, int32_t n);
void suppress_row_avx512(const KernelParams& p, int32_t row);

}  // namespace sorv
