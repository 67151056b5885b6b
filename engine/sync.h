// A mutex and a condition variable over the platform's own (pthreads; slim
// reader-writer locks and condition variables on Windows), so the library
// needs no threading runtime of the compiler's.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

namespace sorv {

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    void lock();
    void unlock();

private:
    friend class CondVar;
#ifdef _WIN32
    void* lock_ = nullptr;  // SRWLOCK: one pointer, zero when free
#else
    pthread_mutex_t lock_;
#endif
};

class CondVar {
public:
    CondVar();
    ~CondVar();
    CondVar(const CondVar&) = delete;
    CondVar& operator=(const CondVar&) = delete;
    // Releases m (held by the caller) while waiting; holds it again on return.
    // Wake-ups may be spurious: wait in a loop on the condition.
    void wait(Mutex& m);
    void notify_one();
    void notify_all();

private:
#ifdef _WIN32
    void* cond_ = nullptr;  // CONDITION_VARIABLE: one pointer
#else
    pthread_cond_t cond_;
#endif
};

class Lock {
public:
    explicit Lock(Mutex& m) : m_(m) { m_.lock(); }
    ~Lock() { m_.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    Mutex& m_;
};

}  // namespace sorv
