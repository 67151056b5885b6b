// The kernel's row-range entry point: each row to the active kernel table.
#include "engine/cpu.h"
#include "engine/kernel.h"

namespace sorv {

void suppress_row_range(const KernelParams& p, int32_t first_row, int32_t end_row, int32_t step) {
    const SuppressRowFn row_fn = active_kernels().row_of(p.layout);
    if (end_row > p.height) end_row = p.height;
    for (int32_t row = first_row; row < end_row; row += step) {
        row_fn(p, row);
        if (end_row - row <= step) break;  // the next step would pass the end (or INT32_MAX)
    }
}

}  // namespace sorv
