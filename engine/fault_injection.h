// Failures injected into the next calls of an operation, for tests. Compiled
// only into the test build of the library (SORV_FAULT_INJECTION): shipped
// builds hold no counter and no hook.
#pragma once

#if SORV_FAULT_INJECTION

namespace sorv {

// The next `count` calls of allocate_zeroed fail, whatever they allocate
// (luma planes, the carried byte 3, host records' planes).
void inject_allocation_failures(int count);
// The allocation after the next `successes` ones fails (once).
void inject_allocation_failure_after(int successes);
// The next `count` thread starts fail.
void inject_thread_start_failures(int count);

namespace fault {
// True when this call is to fail (counts one injected failure down).
bool take_allocation();
bool take_thread_start();
}  // namespace fault

}  // namespace sorv

#endif
