// The process's worker pool: a list of frames open for help, oldest first,
// and threads that take a place in one, help, and come back for the next.
#include "engine/worker_pool.h"

#include <atomic>
#include <new>

#include "engine/processors.h"
#include "engine/sync.h"
#include "engine/threads.h"

namespace sorv {

namespace {

// A frame open for help: lives on its caller's stack for the call.
struct Job {
    PoolBody body;
    void* ctx;
    int places;                  // helpers still welcome (under the pool's mutex)
    int joined = 0;              // helpers that came: participants 1 .. joined
    std::atomic<int> active{0};  // helpers still inside body
    Job* prev = nullptr;
    Job* next = nullptr;
    bool listed = false;
};

class Pool {
public:
    // Under g_lock: start and stop.
    int start(int size);
    void stop();
    int running() const { return running_.load(std::memory_order_acquire); }

    void run(PoolBody body, void* ctx, int helpers);

private:
    static void thread_main(void* pool);
    void unlist(Job& job);
    Job* take(int* participant);

    Thread threads_[kMaxPoolThreads];
    int started_ = 0;                   // under g_lock
    std::atomic<int> running_{0};

    Mutex mutex_;
    CondVar wake_, done_;               // to threads: a frame or stop; to callers: a helper left
    Job* head_ = nullptr;               // frames open for help, oldest first
    Job* tail_ = nullptr;
    std::atomic<int> listed_{0};        // frames in the list, for threads polling it
    int sleeping_ = 0;
    std::atomic<bool> stopping_{false};
};

// Serialises start, stop and resize, and guards g_pool's replacement. Never
// destroyed: threads of the host may still call in while the process exits.
Mutex& g_lock = *new Mutex;
std::atomic<Pool*> g_pool{nullptr};
int g_size = -1;                   // under g_lock; -1: processor_count() - 1
#ifndef _WIN32
bool g_fork_handlers = false;      // under g_lock
Pool* g_abandoned[8] = {};         // pools of a parent process, kept reachable (never freed)
#endif

int size_wanted() {
    if (g_size >= 0) return g_size;
    const int n = processor_count() - 1;
    return n > kMaxPoolThreads ? kMaxPoolThreads : n;
}

#ifndef _WIN32
// Around fork: the child has only the forking thread, so it leaves the
// parent's pool (whose threads and locks are not there) and makes its own
// when it next needs one.
void before_fork() { g_lock.lock(); }
void after_fork_parent() { g_lock.unlock(); }
void after_fork_child() {
    Pool* old = g_pool.exchange(nullptr);
    for (Pool*& slot : g_abandoned)
        if (!slot) {
            slot = old;
            break;
        }
    g_lock.unlock();
}
#endif

// Under g_lock.
Pool* pool_locked() {
    Pool* pool = g_pool.load();
    if (pool) return pool;
#ifndef _WIN32
    if (!g_fork_handlers) g_fork_handlers = pthread_atfork(before_fork, after_fork_parent, after_fork_child) == 0;
#endif
    pool = new (std::nothrow) Pool;
    g_pool.store(pool);
    return pool;
}

#ifndef _WIN32
// The threads end before the process (or a plug-in unloaded with it) does.
// On Windows this would run under the loader lock, where joining a thread
// deadlocks: plug-ins there call stop_pool on their host's last call.
struct StopAtExit {
    ~StopAtExit() { stop_pool(); }
} g_stop_at_exit;
#endif

}  // namespace

int Pool::start(int size) {
    for (int tries = size - started_; tries > 0; --tries)
        if (thread_start(&threads_[started_], thread_main, this)) ++started_;
    running_.store(started_, std::memory_order_release);
    return started_;
}

void Pool::stop() {
    if (started_ == 0) return;
    running_.store(0, std::memory_order_release);  // new frames stop asking
    {
        Lock lock(mutex_);
        stopping_.store(true);
    }
    wake_.notify_all();
    for (int k = 0; k < started_; ++k) {
        thread_join(&threads_[k]);
        thread_release(&threads_[k]);
    }
    started_ = 0;
    Lock lock(mutex_);
    stopping_.store(false);
}

void Pool::unlist(Job& job) {
    (job.prev ? job.prev->next : head_) = job.next;
    (job.next ? job.next->prev : tail_) = job.prev;
    job.listed = false;
    listed_.fetch_sub(1, std::memory_order_relaxed);
}

Job* Pool::take(int* participant) {
    Job* job = head_;
    if (!job) return nullptr;
    *participant = ++job->joined;
    job->active.fetch_add(1, std::memory_order_relaxed);
    if (--job->places == 0) unlist(*job);
    return job;
}

void Pool::run(PoolBody body, void* ctx, int helpers) {
    Job job;
    job.body = body;
    job.ctx = ctx;
    job.places = helpers;
    {
        Lock lock(mutex_);
        job.prev = tail_;
        (tail_ ? tail_->next : head_) = &job;
        tail_ = &job;
        job.listed = true;
        listed_.fetch_add(1, std::memory_order_release);
        for (int k = 0; k < helpers && k < sleeping_; ++k) wake_.notify_one();
    }
    body(ctx, 0);
    {
        Lock lock(mutex_);
        if (job.listed) unlist(job);
    }
    // Helpers still inside are finishing work they claimed: a short wait.
    for (int spins = 0; spins < kSpinPolls; ++spins) {
        if (job.active.load(std::memory_order_acquire) == 0) return;
        cpu_relax();
    }
    Lock lock(mutex_);
    while (job.active.load(std::memory_order_acquire) > 0) done_.wait(mutex_);
}

void Pool::thread_main(void* p) {
    Pool& pool = *static_cast<Pool*>(p);
    follow_process_affinity();  // not the mask of the thread that started the pool
    for (;;) {
        // Frames usually follow each other closely: poll a little before sleeping.
        for (int spins = 0; spins < kSpinPolls; ++spins) {
            if (pool.listed_.load(std::memory_order_acquire) != 0 || pool.stopping_.load()) break;
            cpu_relax();
        }
        Job* job;
        int participant = 0;
        {
            Lock lock(pool.mutex_);
            for (;;) {
                if (pool.stopping_.load()) return;
                if ((job = pool.take(&participant))) break;
                ++pool.sleeping_;
                pool.wake_.wait(pool.mutex_);
                --pool.sleeping_;
            }
        }
        job->body(job->ctx, participant);
        // The job may be gone once active reaches 0: only the pool is touched after.
        if (job->active.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Lock lock(pool.mutex_);
            pool.done_.notify_all();
        }
    }
}

int pool_start() {
    Lock lock(g_lock);
    Pool* pool = pool_locked();
    return pool ? pool->start(size_wanted()) : 0;
}

int pool_size() {
    Lock lock(g_lock);
    return size_wanted();
}

int pool_threads() {
    Pool* pool = g_pool.load(std::memory_order_acquire);
    return pool ? pool->running() : 0;
}

int pool_threads_for_frame() {
    Pool* pool = g_pool.load(std::memory_order_acquire);
    return pool ? pool->running() : pool_start();
}

void pool_run(PoolBody body, void* ctx, int helpers) {
    Pool* pool = g_pool.load(std::memory_order_acquire);
    if (!pool || helpers < 1 || pool->running() == 0)
        body(ctx, 0);
    else
        pool->run(body, ctx, helpers);
}

void set_pool_threads(int threads) {
    Lock lock(g_lock);
    g_size = threads < 0 ? -1 : (threads > kMaxPoolThreads ? kMaxPoolThreads : threads);
    Pool* pool = g_pool.load();
    if (!pool) return;
    pool->stop();
    pool->start(size_wanted());
}

void stop_pool() {
    Lock lock(g_lock);
    if (Pool* pool = g_pool.load()) pool->stop();
}

}  // namespace sorv
