// Fault counters of the test build.
#include "engine/fault_injection.h"

#include <atomic>

namespace sorv {

namespace {

class FaultCounter {
public:
    void arm(int count) { pending_.store(count); }
    bool take() {
        for (int n = pending_.load(); n > 0;)
            if (pending_.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }

private:
    std::atomic<int> pending_{0};
};

FaultCounter g_allocations, g_thread_starts;

}  // namespace

void inject_allocation_failures(int count) { g_allocations.arm(count); }
void inject_thread_start_failures(int count) { g_thread_starts.arm(count); }

namespace fault {
bool take_allocation() { return g_allocations.take(); }
bool take_thread_start() { return g_thread_starts.take(); }
}  // namespace fault

}  // namespace sorv
