// Processor count: affinity mask and cgroup quota.
#include "engine/processors.h"

#include <climits>
#include <cstdio>
#include <sstream>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

namespace sorv {

namespace {

// The largest CPU number a list may name: far above what kernels build for, and
// the most a mask is made for.
constexpr int kMaxCpuNumber = 1 << 20;

// The whole of a small file; empty when it cannot be read.
std::string read_file(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// A positive whole number of the text's first word; -1 otherwise (also for "max" and "-1").
long long positive_of(const std::string& word) {
    if (word.empty() || word.size() > 18) return -1;
    long long v = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v > 0 ? v : -1;
}

int ceil_cpus(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cpus = quota / period + (quota % period != 0);
    return cpus > INT_MAX ? INT_MAX : static_cast<int>(cpus);
}

// Tightest of two limits, 0 meaning none.
int tighter(int a, int b) { return a == 0 ? b : (b == 0 || a < b ? a : b); }

bool file_exists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// Limits of dir and each ancestor up to base (dir starts with base).
template <typename LimitAt>
int walk_up(const std::string& base, std::string rel, LimitAt limit_at) {
    int limit = 0;
    for (;;) {
        limit = tighter(limit, limit_at(base + rel));
        if (rel.empty() || rel == "/") break;
        const size_t slash = rel.find_last_of('/');
        rel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    }
    return limit;
}

// The CPU ranges of a list such as "0-3,8,10-11"; empty when the text is not one.
std::vector<std::pair<int, int>> ranges_of_list(const std::string& text) {
    std::vector<std::pair<int, int>> ranges;
    size_t i = 0;
    const auto number = [&](int* v) {
        const size_t start = i;
        long long n = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            n = n * 10 + (text[i] - '0');
            if (n > kMaxCpuNumber) return false;
        }
        *v = static_cast<int>(n);
        return i > start;
    };
    while (i < text.size() && text[i] != '\n') {
        int first = 0, last = 0;
        if (!number(&first)) return {};
        last = first;
        if (i < text.size() && text[i] == '-') {
            ++i;
            if (!number(&last) || last < first) return {};
        }
        ranges.emplace_back(first, last);
        if (i < text.size() && text[i] == ',')
            ++i;
        else if (i < text.size() && text[i] != '\n')
            return {};
    }
    return ranges;
}

int count_of(const std::vector<std::pair<int, int>>& ranges) {
    long long n = 0;
    for (const auto& r : ranges) n += r.second - r.first + 1;
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
// The process's CPU ranges: the main thread's mask, as /proc/self/status shows
// it (a thread's own mask may be narrower: a host may pin the thread that
// happens to open a filter). Empty when /proc cannot be read.
std::vector<std::pair<int, int>> process_cpu_ranges() {
    const std::string status = read_file("/proc/self/status");
    const std::string key = "\nCpus_allowed_list:";
    const size_t at = status.find(key);
    if (at == std::string::npos) return {};
    size_t i = at + key.size();
    while (i < status.size() && (status[i] == ' ' || status[i] == '\t')) ++i;
    return ranges_of_list(status.substr(i, status.find('\n', i) - i));
}
#endif

#ifndef __EMSCRIPTEN__
int affinity_count() {
#ifdef _WIN32
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        return static_cast<int>(si.dwNumberOfProcessors);
    }
    int n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
#else
#ifdef __linux__
    if (const int n = count_of(process_cpu_ranges())) return n;
#endif
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set) break;
        const size_t bytes = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int n = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            return n;
        }
        CPU_FREE(set);  // EINVAL: the kernel's mask is larger
    }
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
#endif
}
#endif

}  // namespace

int cpus_of_list(const std::string& text) { return count_of(ranges_of_list(text)); }

void follow_process_affinity() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    const auto ranges = process_cpu_ranges();
    if (ranges.empty()) return;
    int cpus = 0;
    for (const auto& r : ranges) cpus = r.second + 1 > cpus ? r.second + 1 : cpus;
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    for (const auto& r : ranges)
        for (int c = r.first; c <= r.second; ++c) CPU_SET_S(c, bytes, set);
    sched_setaffinity(0, bytes, set);  // on failure the thread keeps the mask it has
    CPU_FREE(set);
#endif
}

int cpus_of_cpu_max(const std::string& text) {
    std::istringstream in(text);
    std::string quota, period;
    if (!(in >> quota)) return 0;
    if (!(in >> period)) period = "100000";
    return ceil_cpus(positive_of(quota), positive_of(period));
}

int cpus_of_cfs_quota(const std::string& quota, const std::string& period) {
    std::istringstream q(quota), p(period);
    std::string qw, pw;
    q >> qw;
    p >> pw;
    return ceil_cpus(positive_of(qw), positive_of(pw));
}

int cgroup_cpu_limit(const std::string& self_cgroup, const std::string& root) {
    int limit = 0;
    std::istringstream lines(self_cgroup);
    for (std::string line; std::getline(lines, line);) {
        // hierarchy-id:controllers:path
        const size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string path = line.substr(b + 1);
        if (!path.empty() && path.back() == '/') path.pop_back();
        if (controllers.empty()) {  // v2: the unified hierarchy
            // Inside a cgroup namespace the process's own group is the root.
            if (!file_exists(root + path + "/cgroup.controllers")) path.clear();
            limit = tighter(limit, walk_up(root, path, [](const std::string& dir) {
                                return cpus_of_cpu_max(read_file(dir + "/cpu.max"));
                            }));
            continue;
        }
        std::istringstream names(controllers);
        bool has_cpu = false;
        for (std::string name; std::getline(names, name, ',');) has_cpu |= name == "cpu";
        if (!has_cpu) continue;
        for (const char* mount : {"/cpu", "/cpu,cpuacct", "/cpuacct,cpu"}) {
            const std::string base = root + mount;
            if (!file_exists(base + "/cpu.cfs_period_us")) continue;
            if (!file_exists(base + path + "/cpu.cfs_period_us")) path.clear();
            limit = tighter(limit, walk_up(base, path, [](const std::string& dir) {
                                return cpus_of_cfs_quota(read_file(dir + "/cpu.cfs_quota_us"),
                                                         read_file(dir + "/cpu.cfs_period_us"));
                            }));
            break;
        }
    }
    return limit;
}

int processor_count() {
#ifdef __EMSCRIPTEN__
    return 1;  // the WebAssembly module is built without threads, and has no files to read
#else
    int n = affinity_count();
#ifndef _WIN32
    n = tighter(n < 1 ? 0 : n, cgroup_cpu_limit(read_file("/proc/self/cgroup"), "/sys/fs/cgroup"));
#endif
    return n < 1 ? 1 : n;
#endif
}

}  // namespace sorv
