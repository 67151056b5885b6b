// The process's worker pool: sized by the processors the process may use, a
// frame that never waits for it (from many host threads at once, from a pool
// thread, while it is resized or stopped), a fresh pool in a forked child, and
// filters of one worker that never touch it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/filter.h"
#include "engine/filter_slots.h"
#include "engine/processors.h"
#include "engine/worker_pool.h"
#include "tests/support/filter_run.h"

using namespace sorv_test;

namespace {

// Threads of this process now.
int thread_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// body() in a forked child; its exit code (the child's result), or 128 + signal.
template <typename Body>
int in_child(Body body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(120);  // a child that hangs fails instead of stopping the suite
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each frame of `frames` through f, in place on odd ones: 0 when all are `want`.
int frames_right(sorv::Filter& f, const Frame& src, const Frame& want, int frames) {
    for (int k = 0; k < frames; ++k) {
        Frame out = k % 2 ? src : Frame(src.size(), 0);
        f.run(sorv::Settings(), k % 2 ? out.data() : src.data(), out.data());
        if (out != want) return 1;
    }
    return 0;
}

// Restores the pool's size for the tests after this one.
struct PoolSize {
    explicit PoolSize(int threads) { sorv::set_pool_threads(threads); }
    ~PoolSize() { sorv::set_pool_threads(-1); }
};

int cpus_in_affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// On one CPU: one processor, no pool thread, and a filter asking for eight
// workers gets one, creates no thread and gives the right bytes. 0 when so.
int one_cpu_uses_one_thread() {
    if (sorv::processor_count() != 1) return 1;
    const int before = thread_count();
    const int w = 200, h = 120;
    const Frame src = noisy_picture(w, h, 8);
    const Frame want = filter(src, w, h, Settings{});
    sorv::Filter f;
    if (f.open(w, h, 8) != sorv::Status::ok) return 2;
    if (f.workers() != 1 || sorv::pool_size() != 0) return 3;
    if (frames_right(f, src, want, 4)) return 4;
    return thread_count() == before ? 0 : 5;
}

}  // namespace

// Under `taskset -c 0` this runs as it is (a test of its own in the suite);
// otherwise a child limits itself to one CPU of its affinity.
TEST(Pool, OneCpuInTheAffinityMaskMeansOneThread) {
    if (cpus_in_affinity() == 1) {
        sorv::set_pool_threads(-1);
        EXPECT_EQ(one_cpu_uses_one_thread(), 0);
        return;
    }
    EXPECT_EQ(in_child([] {
                  cpu_set_t set;
                  if (sched_getaffinity(0, sizeof set, &set) != 0) return 10;
                  int first = 0;
                  while (!CPU_ISSET(first, &set)) ++first;
                  CPU_ZERO(&set);
                  CPU_SET(first, &set);
                  if (sched_setaffinity(0, sizeof set, &set) != 0) return 11;
                  sorv::set_pool_threads(-1);
                  return one_cpu_uses_one_thread();
              }),
              0);
}

TEST(Pool, OneWorkerFilterNeverTouchesThePool) {
    // In a child: the pool there has not started, and must not.
    EXPECT_EQ(in_child([] {
                  const int before = thread_count();
                  const Frame src = noisy_picture(300, 200, 3);
                  const Frame want = filter(src, 300, 200, Settings{});
                  sorv::Filter f;
                  if (f.open(300, 200, 1) != sorv::Status::ok || f.workers() != 1) return 1;
                  if (frames_right(f, src, want, 3)) return 2;
                  return sorv::pool_threads() == 0 && thread_count() == before ? 0 : 3;
              }),
              0);
}

TEST(Pool, ForkedChildFiltersRightAfterItsParent) {
    PoolSize size(2);
    const int w = 320, h = 180;
    const Frame src = noisy_picture(w, h, 12);
    const Frame want = filter(src, w, h, Settings{});
    sorv::Filter f;
    ASSERT_EQ(f.open(w, h, 3), sorv::Status::ok);
    ASSERT_EQ(f.workers(), 3);
    ASSERT_EQ(frames_right(f, src, want, 2), 0);
    // The parent's filter, then a new one, in a child whose pool threads are not
    // there: it must not wait for them, and gets a pool of its own.
    EXPECT_EQ(in_child([&] {
                  if (frames_right(f, src, want, 3)) return 1;
                  sorv::Filter g;
                  if (g.open(w, h, 3) != sorv::Status::ok || g.workers() != 3) return 2;
                  if (frames_right(g, src, want, 3)) return 3;
                  // And the child's child.
                  const int grandchild = in_child([&] { return frames_right(f, src, want, 2) ? 4 : 0; });
                  return grandchild;
              }),
              0);
    EXPECT_EQ(frames_right(f, src, want, 2), 0);  // the parent's pool is untouched
    EXPECT_EQ(sorv::pool_threads(), 2);
}

TEST(Pool, FramesFromSixteenHostThreadsEachWithItsOwnFilter) {
    PoolSize size(3);
    const int kHosts = 16;
    std::vector<Frame> srcs, wants;
    for (int k = 0; k < kHosts; ++k) {
        const int w = 64 + 37 * k, h = 40 + 11 * k;
        srcs.push_back(noisy_picture(w, h, 100 + k));
        wants.push_back(filter(srcs.back(), w, h, Settings{}));
    }
    std::atomic<int> wrong{0}, go{0};
    std::vector<std::thread> hosts;
    for (int k = 0; k < kHosts; ++k)
        hosts.emplace_back([&, k] {
            sorv::Filter f;
            if (f.open(64 + 37 * k, 40 + 11 * k, 1 + k % 5) != sorv::Status::ok) {
                ++wrong;
                return;
            }
            while (!go.load()) std::this_thread::yield();
            wrong += frames_right(f, srcs[k], wants[k], 8);
        });
    go = 1;
    for (auto& t : hosts) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every pool thread busy with a frame that itself runs a frame of its own: a
// frame that waited for a free pool thread would wait forever here.
TEST(Pool, AFrameRunFromAPoolThreadDoesNotWaitForThePool) {
    PoolSize size(3);
    const int w = 240, h = 130;
    struct Nested {
        Frame src, want;
        sorv::Filter filters[4];
        Frame out[4];
    } n;
    n.src = noisy_picture(w, h, 31);
    n.want = filter(n.src, w, h, Settings{});
    for (sorv::Filter& f : n.filters) ASSERT_EQ(f.open(w, h, 4), sorv::Status::ok);
    ASSERT_EQ(sorv::pool_threads(), 3);
    for (int round = 0; round < 5; ++round) {
        for (Frame& o : n.out) o.assign(n.src.size(), 0);
        sorv::pool_run(
            [](void* ctx, int participant) {
                Nested& n = *static_cast<Nested*>(ctx);
                n.filters[participant].run(sorv::Settings(), n.src.data(), n.out[participant].data());
            },
            &n, 3);
        // Participants that came gave the right frame; the caller always comes.
        EXPECT_EQ(n.out[0], n.want);
        for (int k = 1; k < 4; ++k)
            EXPECT_TRUE(n.out[k] == n.want || n.out[k] == Frame(n.src.size(), 0)) << k;
    }
}

TEST(Pool, ResizedAndStoppedWhileFramesRun) {
    const int w = 333, h = 150;
    const Frame src = noisy_picture(w, h, 41);
    const Frame want = filter(src, w, h, Settings{});
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, frames{0}, unopened{0}, opened{0};
    std::vector<std::thread> hosts;
    for (int k = 0; k < 4; ++k)
        hosts.emplace_back([&] {
            sorv::Filter f;
            if (f.open(w, h, 4) != sorv::Status::ok) ++unopened;
            ++opened;
            while (!done.load()) {
                wrong += frames_right(f, src, want, 1);
                ++frames;
            }
        });
    // Every filter open before the pool changes under the frames.
    while (opened.load() < 4) std::this_thread::yield();
    for (int k = 0; k < 12; ++k) {
        const int seen = frames.load();
        while (frames.load() < seen + 2) std::this_thread::yield();
        if (k % 4 == 3)
            sorv::stop_pool();
        else
            sorv::set_pool_threads(k % 4);
    }
    done = true;
    for (auto& t : hosts) t.join();
    EXPECT_EQ(unopened.load(), 0);
    EXPECT_EQ(wrong.load(), 0) << "frames with wrong bytes";
    sorv::set_pool_threads(-1);
}

// Between frames the pool's threads spin briefly, then sleep: an idle process uses no processor time.
TEST(Pool, IdleThreadsSleep) {
    PoolSize size(3);
    const int w = 640, h = 360;
    const Frame src = noisy_picture(w, h, 6);
    const Frame want = filter(src, w, h, Settings{});
    sorv::Filter f;
    ASSERT_EQ(f.open(w, h, 4), sorv::Status::ok);
    ASSERT_EQ(frames_right(f, src, want, 4), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past any spin
    auto cpu_ms = [] {
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double before = cpu_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Three threads spinning would use 1200 ms; sleeping ones, none.
    EXPECT_LT(cpu_ms() - before, 100.0);
}

TEST(Processors, QuotaTextsAsWholeCpus) {
    EXPECT_EQ(sorv::cpus_of_cpu_max("max 100000\n"), 0);
    EXPECT_EQ(sorv::cpus_of_cpu_max("200000 100000\n"), 2);
    EXPECT_EQ(sorv::cpus_of_cpu_max("150000 100000"), 2);  // rounded up
    EXPECT_EQ(sorv::cpus_of_cpu_max("1000 100000"), 1);
    EXPECT_EQ(sorv::cpus_of_cpu_max("6400000 100000"), 64);
    EXPECT_EQ(sorv::cpus_of_cpu_max(""), 0);
    EXPECT_EQ(sorv::cpus_of_cpu_max("junk 100000"), 0);
    EXPECT_EQ(sorv::cpus_of_cpu_max("100000 0"), 0);
    EXPECT_EQ(sorv::cpus_of_cfs_quota("-1\n", "100000\n"), 0);
    EXPECT_EQ(sorv::cpus_of_cfs_quota("250000\n", "100000\n"), 3);
    EXPECT_EQ(sorv::cpus_of_cfs_quota("50000", "100000"), 1);
    EXPECT_EQ(sorv::cpus_of_cfs_quota("", ""), 0);
}

namespace {

// A scratch directory tree of files, removed at the end.
class Tree {
public:
    Tree() {
        char name[] = "/tmp/sorv-cgroup-XXXXXX";
        root_ = mkdtemp(name) ? name : "";
    }
    ~Tree() {
        if (!root_.empty()) std::system(("rm -rf '" + root_ + "'").c_str());
    }
    const std::string& root() const { return root_; }
    void file(const std::string& path, const std::string& text) {
        for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
            mkdir((root_ + path.substr(0, at)).c_str(), 0755);
        std::ofstream(root_ + path) << text;
    }

private:
    std::string root_;
};

}  // namespace

TEST(Processors, TheTightestQuotaOfTheCgroupAndItsAncestors) {
    {
        Tree v2;
        ASSERT_FALSE(v2.root().empty());
        v2.file("/cgroup.controllers", "cpu memory\n");
        v2.file("/a/cgroup.controllers", "cpu\n");
        v2.file("/a/cpu.max", "300000 100000\n");
        v2.file("/a/b/cgroup.controllers", "cpu\n");
        v2.file("/a/b/cpu.max", "max 100000\n");
        EXPECT_EQ(sorv::cgroup_cpu_limit("0::/a/b\n", v2.root()), 3);      // the parent's
        EXPECT_EQ(sorv::cgroup_cpu_limit("0::/\n", v2.root()), 0);         // the root has none
        v2.file("/a/b/cpu.max", "120000 100000\n");
        EXPECT_EQ(sorv::cgroup_cpu_limit("0::/a/b\n", v2.root()), 2);      // its own, tighter
        // In a cgroup namespace the path names a group not mounted here: the mount is the group.
        v2.file("/cpu.max", "100000 100000\n");
        EXPECT_EQ(sorv::cgroup_cpu_limit("0::/elsewhere/c1\n", v2.root()), 1);
    }
    {
        Tree v1;
        ASSERT_FALSE(v1.root().empty());
        v1.file("/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
        v1.file("/cpu,cpuacct/cpu.cfs_quota_us", "-1\n");
        v1.file("/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n");
        v1.file("/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "200000\n");
        const std::string self = "12:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n1:name=systemd:/docker/x\n";
        EXPECT_EQ(sorv::cgroup_cpu_limit(self, v1.root()), 2);
        EXPECT_EQ(sorv::cgroup_cpu_limit("4:cpu,cpuacct:/\n", v1.root()), 0);
        EXPECT_EQ(sorv::cgroup_cpu_limit("4:cpu,cpuacct:/docker/gone\n", v1.root()), 0);
        EXPECT_EQ(sorv::cgroup_cpu_limit("", v1.root()), 0);
    }
}

TEST(Processors, CpuListTexts) {
    EXPECT_EQ(sorv::cpus_of_list("0-3,8,10-11\n"), 7);
    EXPECT_EQ(sorv::cpus_of_list("5"), 1);
    EXPECT_EQ(sorv::cpus_of_list(""), 0);
    EXPECT_EQ(sorv::cpus_of_list("3-1"), 0);
    EXPECT_EQ(sorv::cpus_of_list("0-1,x"), 0);
    EXPECT_EQ(sorv::cpus_of_list("99999999999"), 0);
}

// A host thread pinned to one CPU: the process may still use every CPU of its
// mask, so that is what the count, a filter's workers and the mask of the pool
// threads it starts follow.
TEST(Processors, AThreadPinnedToOneCpuCountsTheProcesssCpus) {
    const int mask = cpus_in_affinity(), n = sorv::processor_count();
    if (mask < 2 || n < 2) GTEST_SKIP() << "the process may use one CPU";
    int result = 0;
    std::thread host([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return void(result = 10);
        int first = 0;
        while (!CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return void(result = 11);
        if (sorv::processor_count() != n) return void(result = 1);
        sorv::set_pool_threads(-1);  // the pool's threads start anew, from this thread
        const int w = 160, h = 300;
        const Frame src = noisy_picture(w, h, 5);
        sorv::Filter f;
        if (f.open(w, h, 8) != sorv::Status::ok) return void(result = 12);
        if (f.workers() != std::min(8, n) || sorv::pool_threads() != n - 1) return void(result = 2);
        if (frames_right(f, src, filter(src, w, h, Settings{}), 2)) return void(result = 3);
        // Every thread but this one (the main thread, the pool's, any of a sanitizer's) has the
        // whole mask, once the pool's threads have begun (a frame may end before they do).
        const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
        for (int tries = 0; tries < 500; ++tries) {
            DIR* d = opendir("/proc/self/task");
            if (!d) return void(result = 13);
            int whole = 0, narrow = 0;
            while (dirent* e = readdir(d)) {
                const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
                if (tid <= 0 || tid == self || sched_getaffinity(tid, sizeof set, &set) != 0) continue;
                (CPU_COUNT(&set) == mask ? whole : narrow) += 1;
            }
            closedir(d);
            if (narrow == 0 && whole >= n) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result = 4;
    });
    host.join();
    sorv::set_pool_threads(-1);
    EXPECT_EQ(result, 0);
}

TEST(Processors, WithinTheAffinityMask) {
    const int n = sorv::processor_count();
    EXPECT_GE(n, 1);
    EXPECT_LE(n, cpus_in_affinity());
}

// Slots for hosts with threads of their own: a call running at once gets a filter of its own,
// with its own zeroed buffer, and a slot given back is taken again before any new one is made.
TEST(FilterSlots, EachCallAtOnceHasItsOwnFilterAndBuffer) {
    sorv::FilterSlots slots(sorv::FrameFormat{sorv::Layout::plane8, 17, 5, 8}, sorv::Byte3::zero, 64);
    sorv::FilterSlots::Slot* a = slots.take();
    sorv::FilterSlots::Slot* b = slots.take();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_NE(a->buffer, b->buffer);
    EXPECT_EQ(a->filter.width(), 17);
    EXPECT_EQ(a->filter.workers(), 1);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(static_cast<const uint8_t*>(b->buffer)[k], 0);
    slots.give_back(a);
    {
        const sorv::FilterSlots::Hold again(slots);
        EXPECT_EQ(again.get(), a);
    }
    EXPECT_EQ(slots.take(), a);
    slots.give_back(a);
    slots.give_back(b);
    // A size the engine cannot take gives no slot.
    sorv::FilterSlots none(sorv::FrameFormat{sorv::Layout::plane8, 0, 5, 8}, sorv::Byte3::zero);
    EXPECT_EQ(sorv::FilterSlots::Hold(none).get(), nullptr);
}
