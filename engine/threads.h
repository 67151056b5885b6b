// A minimal thread shim: start, join, release. Native threads on POSIX;
// CreateThread / WaitForSingleObject / CloseHandle on Windows, so the module
// needs no threading library.
#pragma once

#ifndef _WIN32
#include <pthread.h>
#endif

namespace sorv {

using ThreadBody = void (*)(void* arg);

struct Thread {
    ThreadBody body;
    void* arg;
    bool running;       // started and not yet released
#ifdef _WIN32
    void* handle;
#else
    pthread_t handle;
#endif
};

// Starts body(arg) on a new thread. False when the thread cannot be created.
bool thread_start(Thread* t, ThreadBody body, void* arg);
// Waits without time-out until the thread has ended.
void thread_join(Thread* t);
// Releases the handle of a joined thread.
void thread_release(Thread* t);

// Gives the rest of this thread's time slice to another ready thread.
void thread_yield();

// Polls of a spin-wait before it sleeps or yields. A pause takes 10 to 140
// cycles by processor, so this is some 10 to 150 microseconds: longer than a
// sleeping thread takes to wake (which is what the spin saves), about one
// strip of rows at 1080p, and far shorter than a frame.
constexpr int kSpinPolls = 4000;

// One step of a spin-wait: tells the processor this thread is polling.
inline void cpu_relax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

}  // namespace sorv
