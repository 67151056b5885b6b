// The WebAssembly SIMD128 kernels, built only into the module made for
// runtimes that accept SIMD. Only the chooser calls them.
#pragma once

#include "engine/kernel.h"

namespace sorv {

void luma_simd128(const uint32_t* src, uint8_t* luma, int32_t n);
void suppress_row_simd128(const KernelParams& p, int32_t row);

}  // namespace sorv
