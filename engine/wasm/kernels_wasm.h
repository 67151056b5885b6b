// The WebAssembly SIMD128 kernels, built only into the module made for
// runtimes that accept SIMD. Only the chooser calls them.
#pragma once

#include "engine/kernel.h"

namespace sorv {

// Fills the table with this level's kernels for every layout.
void fill_kernels_simd128(KernelTable* table);

}  // namespace sorv
