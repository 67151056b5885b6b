// Threads started once and kept for the pool's life. run() calls one body on
// every thread and on the caller at once, and returns when all have returned;
// the body shares the work out itself. Each call knows its participant number:
// 0 for the caller, 1 .. threads() for the pool's threads.
#pragma once

#include <atomic>

#include "engine/sync.h"
#include "engine/threads.h"

namespace sorv {

class WorkerPool {
public:
    using Body = void (*)(void* ctx, int participant);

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

    // body(ctx, n) on each thread and on the calling thread; returns after all.
    // One run at a time (the pool belongs to one caller).
    void run(Body body, void* ctx);

private:
    struct Slot {
        Thread thread;
        WorkerPool* pool;
        int participant;
    };
    static void thread_main(void* slot);

    Slot* slots_ = nullptr;
    int count_ = 0;
    // Each side spins briefly before it sleeps: frames usually follow each
    // other closely, and waking a sleeping thread costs more than a short spin.
    Mutex mutex_;
    CondVar wake_, done_;                  // to threads: a new run or stop; to the caller: all finished
    std::atomic<unsigned> generation_{0};  // counts runs; a thread runs each new value once
    std::atomic<int> busy_{0};             // threads still in the current run's body
    std::atomic<bool> stopping_{false};
    unsigned started_at_ = 0;              // generation_ when the threads started
    Body body_ = nullptr;                  // written before generation_ moves on
    void* ctx_ = nullptr;
};

}  // namespace sorv
