// The process's one pool of worker threads, shared by every filter. It starts
// when a filter first wants more than one thread, sized by the processors the
// process may use. A frame is offered to it: the calling thread always works
// on its own frame, and idle pool threads come to help, so a frame never
// waits for a busy pool (not even one called from a pool thread, or from many
// host threads at once), and frames of many filters share the cores.
#pragma once

#include "engine/workers.h"

namespace sorv {

// Most threads the pool keeps besides the callers'.
constexpr int kMaxPoolThreads = kMaxWorkers - 1;

// Called with participant 0 on the frame's own thread and 1, 2, ... on each
// helper that comes. It must get the whole job done whatever the number of
// helpers (none may come): helpers only speed it up.
using PoolBody = void (*)(void* ctx, int participant);

// Starts the pool's threads that are not running yet: as many as
// set_pool_threads asked for, else processor_count() - 1. A thread that
// fails to start is tried again at the next call. Returns how many run.
int pool_start();
// Threads the pool is to have, and those running now (0 before the pool
// starts and after stop_pool).
int pool_size();
int pool_threads();
// pool_threads(), first starting a pool where this process has none yet
// (the child of a fork gets a fresh pool on its first frame).
int pool_threads_for_frame();

// body(ctx, 0) on this thread, and body(ctx, 1 .. helpers) on idle pool
// threads that come while it runs; returns when every call that began has
// returned.
void pool_run(PoolBody body, void* ctx, int helpers);

// set_pool_threads() and stop_pool() are declared in engine/workers.h.

}  // namespace sorv
