// The x86 vector kernels, one set per instruction-set level; each lives in
// its own translation unit compiled for that level. Only the chooser calls them.
#pragma once

#include "engine/kernel.h"

namespace sorv {

// Each fills the table with its level's kernels for every layout.
void fill_kernels_sse2(KernelTable* table);
void fill_kernels_avx2(KernelTable* table);
// 64-bit builds only.
void fill_kernels_avx512(KernelTable* table);

}  // namespace sorv
