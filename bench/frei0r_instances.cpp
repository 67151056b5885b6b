// Many clips at once: N instances of the frei0r plug-in, each driven by a host
// thread of its own, as an editor renders a stack of clips. Total frames per
// second of all instances together, median, min and max over several runs;
// with more than one plug-in given (e.g. two builds), their runs take turns so
// that all see the same machine. Reports speed; asserts nothing.
// Usage: frei0r_instances [--instances N] [--frames N] [--runs N] [--size WxH] PLUGIN...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "bench/bench_frame.h"
#include "tests/support/frei0r_loader.h"

namespace {

using sorv_bench::noisy_frame;

struct Plugin : sorv_test::Frei0rPlugin {
    std::string path;
    std::vector<double> fps;
};

bool load(const char* path, Plugin& p) {
    std::string error;
    p.path = path;
    return sorv_test::load_frei0r(path, p, error);
}

// Frames per second of all instances together, each on a thread of its own.
double run_once(Plugin& p, int instances, int frames, int w, int h, const std::vector<uint32_t>& src) {
    std::vector<f0r_instance_t> insts(instances);
    for (auto& inst : insts) inst = p.construct(w, h);
    std::atomic<int> go{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i)
        threads.emplace_back([&, i] {
            std::vector<uint32_t> out(src.size());
            while (!go.load()) std::this_thread::yield();
            for (int k = 0; k < frames; ++k) p.update(insts[i], k, src.data(), out.data());
        });
    const auto t0 = std::chrono::steady_clock::now();
    go = 1;
    for (auto& t : threads) t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (auto inst : insts) p.destruct(inst);
    return instances * frames / s;
}

}  // namespace

int main(int argc, char** argv) {
    int instances = 8, frames = 10, runs = 5, w = 1280, h = 720;
    std::vector<Plugin> plugins;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--instances") && has_value) instances = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--frames") && has_value) frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--runs") && has_value) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--size") && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 1 || h < 1) return 2;
        } else if (argv[i][0] == '-') {
            std::fprintf(stderr, "usage: frei0r_instances [--instances N] [--frames N] [--runs N] [--size WxH] PLUGIN...\n");
            return 2;
        } else {
            plugins.emplace_back();
            if (!load(argv[i], plugins.back()) || !plugins.back().init()) {
                std::fprintf(stderr, "frei0r_instances: cannot load %s\n", argv[i]);
                return 1;
            }
        }
    }
    if (plugins.empty()) {
        std::fprintf(stderr, "frei0r_instances: give at least one plug-in\n");
        return 2;
    }
    const std::vector<uint32_t> src = noisy_frame(w, h);
    std::printf("%d instances of %dx%d on %d host threads, %d frames each, %d runs, %u processors\n", instances, w, h,
                instances, frames, runs, std::thread::hardware_concurrency());
    for (int r = 0; r < runs; ++r)
        for (Plugin& p : plugins) p.fps.push_back(run_once(p, instances, frames, w, h, src));
    for (Plugin& p : plugins) {
        std::sort(p.fps.begin(), p.fps.end());
        std::printf("%8.1f frames/s median (min %.1f, max %.1f)  %s\n", p.fps[p.fps.size() / 2], p.fps.front(),
                    p.fps.back(), p.path.c_str());
        p.deinit();
    }
    return 0;
}
