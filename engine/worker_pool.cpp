// The worker pool: one wake-up per run, one report per thread back.
#include "engine/worker_pool.h"

#include <new>

namespace sorv {

int WorkerPool::start(int threads) {
    stop();
    if (threads < 1) return 0;
    threads_ = new (std::nothrow) Thread[static_cast<unsigned>(threads)];
    if (!threads_) return 0;
    stopping_ = false;
    started_at_ = generation_;
    // A start that fails leaves its slot to the next try.
    for (int k = 0; k < threads; ++k)
        if (thread_start(&threads_[count_], thread_main, this)) ++count_;
    return count_;
}

void WorkerPool::stop() {
    if (!threads_) return;
    {
        Lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (int k = 0; k < count_; ++k) {
        thread_join(&threads_[k]);
        thread_release(&threads_[k]);
    }
    delete[] threads_;
    threads_ = nullptr;
    count_ = 0;
}

void WorkerPool::run(Body body, void* ctx) {
    if (count_ == 0) {
        body(ctx);
        return;
    }
    {
        Lock lock(mutex_);
        body_ = body;
        ctx_ = ctx;
        busy_ = count_;
        ++generation_;
    }
    wake_.notify_all();
    body(ctx);
    Lock lock(mutex_);
    while (busy_ > 0) done_.wait(mutex_);
}

void WorkerPool::thread_main(void* self) {
    WorkerPool& pool = *static_cast<WorkerPool*>(self);
    unsigned seen = pool.started_at_;  // no run begins before start() returns
    for (;;) {
        Body body;
        void* ctx;
        {
            Lock lock(pool.mutex_);
            while (pool.generation_ == seen && !pool.stopping_) pool.wake_.wait(pool.mutex_);
            if (pool.stopping_) return;
            seen = pool.generation_;
            body = pool.body_;
            ctx = pool.ctx_;
        }
        body(ctx);
        Lock lock(pool.mutex_);
        if (--pool.busy_ == 0) pool.done_.notify_all();
    }
}

}  // namespace sorv
