// SIMD128 kernels: the vector template over the WebAssembly operations.
#include "engine/simd/suppress_template.h"
#include "engine/wasm/kernels_wasm.h"
#include "engine/wasm/simd128_ops.h"

namespace sorv {

namespace {
using Kernel = simd::Suppress<simd::OpsSimd128>;
}  // namespace

void fill_kernels_simd128(KernelTable* table) { Kernel::fill(table, "simd128"); }

}  // namespace sorv
