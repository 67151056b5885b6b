// SIMD128 kernels: the vector template over the WebAssembly operations.
#include "engine/simd/suppress_template.h"
#include "engine/wasm/kernels_wasm.h"
#include "engine/wasm/wasm_simd128.h"

namespace sorv {

namespace {
using Kernel = simd::Suppress<simd::OpsSimd128>;
}  // namespace

void luma_simd128(const uint32_t* src, uint8_t* luma, int32_t n) { Kernel::luma(src, luma, n); }
void suppress_row_simd128(const KernelParams& p, int32_t row) { Kernel::row(p, row); }

}  // namespace sorv
