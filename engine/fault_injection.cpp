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
std::atomic<int> g_allocations_before_failure{-1};  // -1: none armed

// True for the armed allocation; counts the ones before it down.
bool take_delayed_allocation() {
    for (int n = g_allocations_before_failure.load(); n >= 0;)
        if (g_allocations_before_failure.compare_exchange_weak(n, n - 1)) return n == 0;
    return false;
}

}  // namespace

void inject_allocation_failures(int count) { g_allocations.arm(count); }
void inject_allocation_failure_after(int successes) { g_allocations_before_failure.store(successes); }
void inject_thread_start_failures(int count) { g_thread_starts.arm(count); }

namespace fault {
bool take_allocation() { return take_delayed_allocation() || g_allocations.take(); }
bool take_thread_start() { return g_thread_starts.take(); }
}  // namespace fault

}  // namespace sorv
