// Threads started once and kept for the pool's life. run() calls one body on
// every thread and on the caller at once, and returns when all have returned;
// the body shares the work out itself.
#pragma once

#include "engine/sync.h"
#include "engine/threads.h"

namespace sorv {

class WorkerPool {
public:
    using Body = void (*)(void* ctx);

    WorkerPool() = default;
    ~WorkerPool() { stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts up to `threads` threads (besides the caller). Returns how many
    // started; the rest of the work then falls to those that did.
    int start(int threads);
    // Ends and joins every thread. Harmless when repeated.
    void stop();

    int threads() const { return count_; }

    // body(ctx) on each thread and on the calling thread; returns after all.
    // One run at a time (the pool belongs to one caller).
    void run(Body body, void* ctx);

private:
    static void thread_main(void* self);

    Thread* threads_ = nullptr;
    int count_ = 0;
    Mutex mutex_;
    CondVar wake_, done_;     // to threads: a new run or stop; to the caller: one finished
    unsigned generation_ = 0; // counts runs; a thread runs each new value once
    unsigned started_at_ = 0; // generation_ when the threads started
    int busy_ = 0;            // threads still in the current run's body
    bool stopping_ = false;
    Body body_ = nullptr;
    void* ctx_ = nullptr;
};

}  // namespace sorv
