// A counter of failures to inject into the next calls of one operation (tests only).
#pragma once

#include <atomic>

namespace sorv {

class FaultCounter {
public:
    void arm(int count) { pending_.store(count); }
    // True when this call is to fail; counts one injected failure down.
    bool take() {
        for (int n = pending_.load(); n > 0;)
            if (pending_.compare_exchange_weak(n, n - 1)) return true;
        return false;
    }

private:
    std::atomic<int> pending_{0};
};

}  // namespace sorv
