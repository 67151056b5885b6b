// Time per 1920x1080 frame of the frei0r plug-in, loaded by path as hosts load
// it, separate and in place, beside the engine's own filter with the same
// worker count, taking turns within one run: median, min and max over N frames.
// Usage: frei0r_plugin_speed PLUGIN [FRAMES]   (default 50)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "bench/bench_frame.h"
#include "engine/filter.h"
#include "engine/workers.h"
#include "tests/support/frei0r_loader.h"

namespace {

struct Series {
    const char* what;
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: frei0r_plugin_speed PLUGIN [FRAMES]\n");
        return 2;
    }
    const int frames = argc >= 3 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 50;
    sorv_test::Frei0rPlugin p;
    std::string error;
    if (!sorv_test::load_frei0r(argv[1], p, error)) {
        std::fprintf(stderr, "frei0r_plugin_speed: %s\n", error.c_str());
        return 1;
    }
    if (!p.init()) {
        std::fprintf(stderr, "frei0r_plugin_speed: f0r_init failed\n");
        return 1;
    }
    using sorv_bench::kH;
    using sorv_bench::kW;
    const std::vector<uint32_t> src = sorv_bench::noisy_frame();
    std::vector<uint32_t> out(src.size()), io = src;
    f0r_instance_t inst = p.construct(kW, kH);
    // The plug-in splits its frames over every processor: the engine alone gets as many workers.
    const int workers = sorv::processor_count();
    sorv::Filter engine;
    if (!inst || engine.open(kW, kH, workers) == sorv::Status::bad_size) {
        std::fprintf(stderr, "frei0r_plugin_speed: no instance\n");
        return 1;
    }
    const sorv::Settings defaults;

    Series series[] = {{"plug-in, separate output", {}}, {"plug-in, in place", {}}, {"engine alone", {}}};
    for (int k = 0; k < frames + 2; ++k)
        for (int s = 0; s < 3; ++s) {
            const auto t0 = std::chrono::steady_clock::now();
            if (s == 0) p.update(inst, 0.0, src.data(), out.data());
            if (s == 1) p.update(inst, 0.0, io.data(), io.data());
            if (s == 2) engine.run(defaults, src.data(), out.data());
            const auto t1 = std::chrono::steady_clock::now();
            if (k >= 2) series[s].ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
    std::printf("frei0r plug-in: %dx%d, %d frames after 2 warm-up, default settings, %d workers\n", kW, kH, frames,
                workers);
    for (Series& s : series) {
        std::sort(s.ms.begin(), s.ms.end());
        const double med = s.ms[s.ms.size() / 2];
        std::printf("  %-26s median %6.2f ms (min %6.2f, max %6.2f)  %6.1f Mpixel/s\n", s.what, med, s.ms.front(),
                    s.ms.back(), kW * kH / med / 1000.0);
    }
    p.destruct(inst);
    p.deinit();
    return 0;
}
