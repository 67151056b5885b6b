// Throughput per kernel level and worker count on generated 1920x1080 frames,
// of the engine's filter on BGRA, on an 8-bit plane and on a 10-bit plane, and
// of the host module's frame driver (threads per frame, luma pass on the
// calling thread): median, min and max Mpixel/s over several runs, the ratio
// to the scalar kernel on one worker, and the ratio of each worker count to
// one worker, all measured in the same run.
// Usage: kernel_speed [--runs N] [--frames N] [--workers N] [--levels a,b,...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include "engine/cpu.h"
#include "bench/bench_frame.h"
#include "engine/filter.h"
#include "engine/processors.h"
#include "engine/worker_pool.h"
#include "host/frame_driver.h"

namespace {

using sorv_bench::kW;
using sorv_bench::kH;
using sorv_bench::noisy_frame;

std::string machine() {
    char brand[49] = {};
#if defined(__i386__) || defined(__x86_64__)
    unsigned regs[12];
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        for (unsigned k = 0; k < 3; ++k) __get_cpuid(0x80000002u + k, &regs[4 * k], &regs[4 * k + 1], &regs[4 * k + 2], &regs[4 * k + 3]);
        std::memcpy(brand, regs, 48);
    }
#endif
    std::string s = brand[0] ? brand : "unknown processor";
    s.erase(0, s.find_first_not_of(' '));
    return s + ", " + std::to_string(sorv::processor_count()) + " processors";
}


struct Stats {
    double median, min, max;
};

Stats stats_of(std::vector<double> rates) {
    std::sort(rates.begin(), rates.end());
    return {rates[rates.size() / 2], rates.front(), rates.back()};
}

// The paths with the same worker count: the engine's filter on BGRA, the
// host module's record and driver, and the filter on 8 and 10-bit planes. Runs of every path and worker count take turns,
// so that all see the same machine (a busy neighbour or a clock change slows
// each of them, not one).
constexpr int kPaths = 4;
const char* const kPathNames[kPaths] = {"filter", "host", "plane8", "plane10"};

// The frame's luma as 8 and 10-bit planes (the same top bits, varied low bits).
struct Planes {
    std::vector<uint8_t> p8;
    std::vector<uint16_t> p10;
    explicit Planes(const std::vector<uint32_t>& src) : p8(src.size()), p10(src.size()) {
        for (size_t k = 0; k < src.size(); ++k) {
            p8[k] = static_cast<uint8_t>(src[k] >> 8);
            p10[k] = static_cast<uint16_t>(p8[k] << 2 | (src[k] & 3));
        }
    }
};

class Paths {
public:
    explicit Paths(int workers) : workers_(workers) {
        if (filter_.open(kW, kH, workers) != sorv::Status::ok ||
            plane8_.open(sorv::FrameFormat{sorv::Layout::plane8, kW, kH, 8}, workers) != sorv::Status::ok ||
            plane10_.open(sorv::FrameFormat{sorv::Layout::plane16, kW, kH, 10}, workers) != sorv::Status::ok) {
            std::fprintf(stderr, "kernel_speed: the filter could not be opened with %d workers\n", workers);
            std::exit(1);
        }
        sorv::init_instance(&fi_);
        if (sorv::start_instance(&fi_, int64_t{4} * kW * kH, kW, kH) != 0) {
            std::fprintf(stderr, "kernel_speed: no memory for the host driver's luma plane\n");
            std::exit(1);
        }
    }
    ~Paths() { sorv::end_instance(&fi_); }

    // Planes are filtered in place: the tool and the script hosts' usual way.
    void run(int path, const std::vector<uint32_t>& src, std::vector<uint32_t>& dst, Planes& planes) {
        switch (path) {
            case 0: filter_.run(settings_, src.data(), dst.data()); break;
            case 1: sorv::run_with_workers(&fi_, src.data(), kW, kH, dst.data(), workers_); break;
            case 2: plane8_.run(settings_, planes.p8.data(), kW, planes.p8.data(), kW); break;
            default: plane10_.run(settings_, planes.p10.data(), 2 * kW, planes.p10.data(), 2 * kW); break;
        }
    }

private:
    int workers_;
    sorv::Filter filter_, plane8_, plane10_;
    sorv::Settings settings_;
    sorv::FilterInstanceData fi_{};
};

// Mpixel/s of each path for 1..max_workers workers. Every run times each
// combination once, in turn.
void measure(const std::vector<uint32_t>& src, std::vector<uint32_t>& dst, Planes& planes, int max_workers, int runs,
             int frames, std::vector<Stats> out[kPaths]) {
    std::vector<std::unique_ptr<Paths>> paths;
    for (int w = 1; w <= max_workers; ++w) paths.push_back(std::make_unique<Paths>(w));
    std::vector<std::vector<double>> rates[kPaths];
    for (int path = 0; path < kPaths; ++path) {
        rates[path].resize(paths.size());
        for (auto& p : paths) p->run(path, src, dst, planes);  // warm caches and pages
    }
    for (int r = 0; r < runs; ++r)
        for (size_t w = 0; w < paths.size(); ++w)
            for (int path = 0; path < kPaths; ++path) {
                const auto t0 = std::chrono::steady_clock::now();
                for (int f = 0; f < frames; ++f) paths[w]->run(path, src, dst, planes);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                rates[path][w].push_back(double{kW} * kH * frames / s / 1e6);
            }
    for (int path = 0; path < kPaths; ++path)
        for (auto& r : rates[path]) out[path].push_back(stats_of(r));
}

std::string ratio(double a, double b) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", b > 0 ? a / b : 0.0);
    return b > 0 ? buf : "-";
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7, frames = 4, max_workers = 4;
    std::string levels;  // every level by default
    for (const sorv::CpuLevel& l : sorv::kCpuLevels) levels += (levels.empty() ? "" : ",") + std::string(l.name);
    for (int i = 1; i < argc; ++i) {
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kernel_speed: %s needs a value\n", argv[i]);
                std::exit(2);
            }
            return argv[++i];
        };
        if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(next()));
        else if (!std::strcmp(argv[i], "--frames")) frames = std::max(1, std::atoi(next()));
        else if (!std::strcmp(argv[i], "--workers")) max_workers = std::max(1, std::atoi(next()));
        else if (!std::strcmp(argv[i], "--levels")) levels = next();
        else {
            std::fprintf(stderr, "usage: kernel_speed [--runs N] [--frames N] [--workers N] [--levels a,b,...]\n");
            return 2;
        }
    }
    // The filter borrows its helpers from the process's pool: enough for the largest count.
    sorv::set_pool_threads(max_workers - 1);
    const auto src = noisy_frame();
    std::vector<uint32_t> dst(src.size());
    Planes planes(src);
    std::printf("machine: %s\nframes: %dx%d, default settings, %d runs of %d frames each\n", machine().c_str(), kW,
                kH, runs, frames);
    std::printf("%-8s %-7s %7s %10s %10s %10s %9s %9s %7s\n", "kernel", "path", "workers", "median", "min", "max",
                "x scalar", "x 1 worker", "x bgra");
    double scalar = 0;
    size_t pos = 0;
    while (pos <= levels.size()) {
        const size_t comma = std::min(levels.find(',', pos), levels.size());
        const std::string level = levels.substr(pos, comma - pos);
        pos = comma + 1;
        unsigned mask = 0;
        if (!sorv::cpu_mask_for_level(level.c_str(), &mask)) {
            std::fprintf(stderr, "kernel_speed: unknown level '%s'\n", level.c_str());
            return 2;
        }
        sorv::set_cpu_mask(mask);
        if (level != sorv::active_kernels().name) {
            std::printf("%-8s not offered by this processor\n", level.c_str());
            continue;
        }
        // The scalar kernel is slow: fewer frames, same statistics.
        const int n = level == "scalar" ? 1 : frames;
        std::vector<Stats> by_workers[kPaths];
        measure(src, dst, planes, max_workers, runs, n, by_workers);
        if (level == "scalar") scalar = by_workers[0][0].median;
        for (int path = 0; path < kPaths; ++path)
            for (int w = 1; w <= max_workers; ++w) {
                const Stats& s = by_workers[path][w - 1];
                std::printf("%-8s %-7s %7d %10.1f %10.1f %10.1f %9s %9s %7s\n", level.c_str(), kPathNames[path], w,
                            s.median, s.min, s.max, ratio(s.median, scalar).c_str(),
                            ratio(s.median, by_workers[path][0].median).c_str(),
                            path >= 2 ? ratio(s.median, by_workers[0][w - 1].median).c_str() : "");
            }
    }
    std::printf("(Mpixel/s; x scalar: median over the scalar filter's median on one worker; filter: the engine's on BGRA,\n"
                " helpers from the process's pool; host: the module's driver, threads per frame, luma pass on the calling thread;\n"
                " plane8, plane10: the filter on one plane, in place; x bgra: over the filter on BGRA, same workers)\n");
    return 0;
}
