// How many processors this process may use: its affinity mask, capped by a
// cgroup CPU quota (Linux), or the process affinity mask (Windows).
#pragma once

#include <string>

namespace sorv {

// Processors this process may run on at once (at least 1): the CPUs of its
// affinity mask, capped by the cgroup's CPU quota rounded up. Read anew on
// each call.
int processor_count();

// The parts, for tests. A cgroup v2 `cpu.max` text ("max 100000", "150000
// 100000") or a v1 quota and period ("-1", "100000") as CPUs, rounded up; 0
// when unlimited or unreadable.
int cpus_of_cpu_max(const std::string& text);
int cpus_of_cfs_quota(const std::string& quota, const std::string& period);
// The tightest quota of the process's cgroup and its ancestors, as CPUs
// rounded up (0 when none): `self_cgroup` is the text of /proc/self/cgroup,
// `root` the cgroup mount point (normally /sys/fs/cgroup).
int cgroup_cpu_limit(const std::string& self_cgroup, const std::string& root);

}  // namespace sorv
