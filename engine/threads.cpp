// Thread shim: native threads behind start / join / release.
#include "engine/threads.h"

#include "engine/fault_injection.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace sorv {

namespace {

#ifdef _WIN32
// Adapts ThreadBody to the native entry signature; t is the caller's Thread, read here, so it must
// outlive the thread's start.
DWORD WINAPI trampoline(LPVOID t) {
    Thread* th = static_cast<Thread*>(t);
    th->body(th->arg);
    return 0;
}
#else
void* trampoline(void* t) {
    Thread* th = static_cast<Thread*>(t);
    th->body(th->arg);
    return nullptr;
}
#endif

}  // namespace

bool thread_start(Thread* t, ThreadBody body, void* arg) {
    t->body = body;
    t->arg = arg;
    // Cleared first so join and release on a failed start return at once.
    t->running = false;
#if SORV_FAULT_INJECTION
    // Fault injection can fail a start before any thread exists.
    if (fault::take_thread_start()) return false;
#endif
#ifdef _WIN32
    HANDLE h = CreateThread(nullptr, 0, trampoline, t, 0, nullptr);
    if (!h) return false;
    t->handle = h;
#else
    if (pthread_create(&t->handle, nullptr, trampoline, t) != 0) return false;
#endif
    t->running = true;
    return true;
}

void thread_join(Thread* t) {
    if (!t->running) return;
#ifdef _WIN32
    WaitForSingleObject(static_cast<HANDLE>(t->handle), INFINITE);
#else
    pthread_join(t->handle, nullptr);
#endif
}

void thread_release(Thread* t) {
    // thread_join leaves running set, so join comes first; this clears it, making later joins and
    // releases return at once.
    if (!t->running) return;
#ifdef _WIN32
    CloseHandle(static_cast<HANDLE>(t->handle));
#endif
    t->running = false;
}

void thread_yield() {
#ifdef _WIN32
    SwitchToThread();
#else
    sched_yield();
#endif
}

}  // namespace sorv
