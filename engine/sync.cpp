// Mutex and condition variable.
#include "engine/sync.h"

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // slim locks and condition variables: Vista and later
#endif
#include <windows.h>
#endif

namespace sorv {

#ifdef _WIN32
// The header keeps each native object in a void* initialised to null; this check makes that
// storage exactly as large as the slim lock and condition variable the casts below address.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the slim lock and the condition variable are one pointer each");

// Defaulted members suffice because the zero the header stores equals the static initialiser of
// both Windows objects, and neither needs destroying.
Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::lock() { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_)); }

CondVar::CondVar() = default;
CondVar::~CondVar() = default;
void CondVar::wait(Mutex& m) {
    // INFINITE waits without time-out; flag 0 retakes the lock exclusively, the mode Mutex::lock
    // uses.
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&cond_), reinterpret_cast<PSRWLOCK>(&m.lock_),
                              INFINITE, 0);
}
void CondVar::notify_one() { WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cond_)); }
void CondVar::notify_all() { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&cond_)); }
#else
Mutex::Mutex() { pthread_mutex_init(&lock_, nullptr); }
Mutex::~Mutex() { pthread_mutex_destroy(&lock_); }
void Mutex::lock() { pthread_mutex_lock(&lock_); }
void Mutex::unlock() { pthread_mutex_unlock(&lock_); }

CondVar::CondVar() { pthread_cond_init(&cond_, nullptr); }
CondVar::~CondVar() { pthread_cond_destroy(&cond_); }
// The caller must hold m; friendship gives access to its lock_.
void CondVar::wait(Mutex& m) { pthread_cond_wait(&cond_, &m.lock_); }
void CondVar::notify_one() { pthread_cond_signal(&cond_); }
void CondVar::notify_all() { pthread_cond_broadcast(&cond_); }
#endif

}  // namespace sorv
