// The worker pool: one wake-up per run, one report per thread back.
#include "engine/worker_pool.h"

#include <new>

namespace sorv {

namespace {

// About 100-200 microseconds of polling: longer than the gap between the
// frames of a busy run, far shorter than a frame.
constexpr int kSpins = 4000;

}  // namespace

int WorkerPool::start(int threads) {
    stop();
    if (threads < 1) return 0;
    slots_ = new (std::nothrow) Slot[static_cast<unsigned>(threads)];
    if (!slots_) return 0;
    stopping_.store(false);
    started_at_ = generation_.load();
    // A start that fails leaves its slot to the next try.
    for (int k = 0; k < threads; ++k) {
        Slot& slot = slots_[count_];
        slot.pool = this;
        slot.participant = count_ + 1;
        if (thread_start(&slot.thread, thread_main, &slot)) ++count_;
    }
    return count_;
}

void WorkerPool::stop() {
    if (!slots_) return;
    {
        Lock lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (int k = 0; k < count_; ++k) {
        thread_join(&slots_[k].thread);
        thread_release(&slots_[k].thread);
    }
    delete[] slots_;
    slots_ = nullptr;
    count_ = 0;
}

void WorkerPool::run(Body body, void* ctx) {
    if (count_ == 0) {
        body(ctx, 0);
        return;
    }
    {
        Lock lock(mutex_);
        body_ = body;
        ctx_ = ctx;
        busy_.store(count_, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    body(ctx, 0);
    for (int spins = 0; spins < kSpins; ++spins) {
        if (busy_.load(std::memory_order_acquire) == 0) return;
        cpu_relax();
    }
    Lock lock(mutex_);
    while (busy_.load(std::memory_order_acquire) > 0) done_.wait(mutex_);
}

void WorkerPool::thread_main(void* slot) {
    WorkerPool& pool = *static_cast<Slot*>(slot)->pool;
    const int participant = static_cast<Slot*>(slot)->participant;
    unsigned seen = pool.started_at_;  // no run begins before start() returns
    for (;;) {
        for (int spins = 0; spins < kSpins; ++spins) {
            if (pool.generation_.load(std::memory_order_acquire) != seen || pool.stopping_.load()) break;
            cpu_relax();
        }
        {
            Lock lock(pool.mutex_);
            while (pool.generation_.load(std::memory_order_acquire) == seen && !pool.stopping_.load())
                pool.wake_.wait(pool.mutex_);
            if (pool.stopping_.load()) return;
            seen = pool.generation_.load(std::memory_order_acquire);
        }
        pool.body_(pool.ctx_, participant);
        // The last one out tells the caller, under the lock so that a caller
        // about to sleep cannot miss it.
        if (pool.busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Lock lock(pool.mutex_);
            pool.done_.notify_all();
        }
    }
}

}  // namespace sorv
