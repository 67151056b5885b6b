// How many processors this process may use: its affinity mask, capped by a
// cgroup CPU quota (Linux), or the process affinity mask (Windows).
#pragma once

#include <string>

#include "engine/workers.h"

namespace sorv {

// processor_count() is declared with the pool's size in engine/workers.h.

// Gives the calling thread the process's affinity mask (Linux; elsewhere, or
// when it cannot be read or set, nothing changes). The pool's threads call it
// first: a thread inherits the mask of the thread that created it, which may
// be a host thread pinned to one CPU.
void follow_process_affinity();

// The parts, for tests. A cgroup v2 `cpu.max` text ("max 100000", "150000
// 100000") or a v1 quota and period ("-1", "100000") as CPUs, rounded up; 0
// when unlimited or unreadable.
int cpus_of_cpu_max(const std::string& text);
int cpus_of_cfs_quota(const std::string& quota, const std::string& period);
// The CPUs of a `Cpus_allowed_list` text ("0-3,8,10-11"), counted; 0 when the
// text is not such a list.
int cpus_of_list(const std::string& text);
// The tightest quota of the process's cgroup and its ancestors, as CPUs
// rounded up (0 when none): `self_cgroup` is the text of /proc/self/cgroup,
// `root` the cgroup mount point (normally /sys/fs/cgroup).
int cgroup_cpu_limit(const std::string& self_cgroup, const std::string& root);

}  // namespace sorv
