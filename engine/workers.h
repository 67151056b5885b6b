// Threads as front-ends see them: how many processors the process may use,
// and the size of the process's one pool of worker threads.
#pragma once

namespace sorv {

// Most threads working on one frame, the caller's included.
constexpr int kMaxWorkers = 256;

// Processors this process may run on at once (at least 1): the CPUs of its
// affinity mask, capped by the cgroup's CPU quota rounded up. Read anew on
// each call. On Linux the mask is the process's (its main thread's, from
// /proc/self/status), not the calling thread's.
int processor_count();

// The pool's size from now on: 0 .. kMaxWorkers - 1 threads, or below 0 for
// processor_count() - 1. The threads it has are stopped and, once the pool
// has started, the new number started. Frames in progress go on with
// whichever threads remain.
void set_pool_threads(int threads);

// Stops and joins the pool's threads (for a plug-in about to be unloaded).
// Frames then run on their own threads until a filter is opened again.
void stop_pool();

}  // namespace sorv
