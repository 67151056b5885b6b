// The kernel's row entry points: which rows a call covers, and the
// dispatch of each row to the active kernel table.
#include "engine/cpu.h"
#include "engine/kernel.h"

namespace sorv {

void suppress_rows(const RowJob* job) {
    const KernelParams p = kernel_params(*job);
    const SuppressRowFn row_fn = active_kernels().suppress_row;
    for (int32_t row = 0; row < p.height; ++row) row_fn(p, row);
}

void suppress_rows_worker(const RowJob* job) {
    const KernelParams p = kernel_params(*job);
    const SuppressRowFn row_fn = active_kernels().suppress_row;
    // The step is at least 1 (the driver's worker count); rows past height - step would
    // overflow the increment only beyond INT32_MAX, which a 32-bit pixel count excludes.
    for (int32_t row = job->first_row; row < p.height; row += job->row_step) row_fn(p, row);
}

}  // namespace sorv
