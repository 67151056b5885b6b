// The choice of kernels inside the engine: a table filled by a pure function
// from the processor's features (see engine/cpu_level.h for the levels).
#pragma once

#include "engine/cpu_level.h"
#include "engine/kernel.h"

namespace sorv {

// Fills the table with the scalar kernels, then with each faster level that
// the flags allow. Pure: no global state.
void init_kernels(KernelTable* table, unsigned cpu_flags);

// The kernels every run uses: detected once, intersected with the mask.
const KernelTable& active_kernels();

}  // namespace sorv
