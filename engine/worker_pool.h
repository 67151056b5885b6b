// The process's one pool of worker threads, shared by every filter. It starts
// when a filter first wants more than one thread, sized by the processors the
// process may use. A frame is offered to it: the calling thread always works
// on its own frame, and idle pool threads come to help, so a frame never
// waits for a busy pool (not even one called from a pool thread, or from many
// host threads at once), and frames of many filters share the cores.
#pragma once

namespace sorv {

// Most threads the pool keeps besides the callers'.
constexpr int kMaxPoolThreads = 255;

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

// The pool's size from now on: 0 .. kMaxPoolThreads threads, or below 0 for
// processor_count() - 1. The threads it has are stopped and, once the pool
// has started, the new number started. Frames in progress go on with
// whichever threads remain.
void set_pool_threads(int threads);
// Stops and joins the pool's threads (for a plug-in about to be unloaded).
// Frames then run on their own threads until a filter is opened again.
void stop_pool();

}  // namespace sorv
