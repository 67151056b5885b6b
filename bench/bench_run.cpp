// Throughput of the engine's filter on 1920x1080 frames, by worker count and
// kernel level, in Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/cpu.h"
#include "bench/bench_frame.h"
#include "engine/filter.h"

namespace {

using sorv_bench::kW;
using sorv_bench::kH;
using sorv_bench::noisy_frame;


// The forced mask can leave another kernel set active when this processor lacks the level, so the
// active set's name is compared with the level asked for before anything is timed. The benchmark's
// range argument, 1 to 4, is the worker count.
void BM_run(benchmark::State& state, const char* level) {
    unsigned mask = 0;
    if (!sorv::cpu_mask_for_level(level, &mask)) {
        state.SkipWithError("unknown level");
        return;
    }
    sorv::set_cpu_mask(mask);
    if (std::string(sorv::active_kernels().name) != level) {
        state.SkipWithError("level not available on this CPU");
        return;
    }
    // The frame is made before the timed loop, so only the filter's run counts towards the rate.
    const auto src = noisy_frame();
    std::vector<uint32_t> dst(src.size());
    sorv::Filter filter;
    if (filter.open(kW, kH, static_cast<int>(state.range(0))) != sorv::Status::ok) {
        state.SkipWithError("the filter could not be opened");
        return;
    }
    const sorv::Settings settings;
    for (auto _ : state) {
        filter.run(settings, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    // Pixels per frame times iterations, over 1e6; the rate flag divides this by the measured
    // time, giving Mpixel/s.
    state.counters["Mpixel/s"] =
        benchmark::Counter(static_cast<double>(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
    state.SetLabel(sorv::active_kernels().name);
}

// Real time is measured because the work spreads over worker threads, whose time the main thread's
// CPU clock would miss.
BENCHMARK_CAPTURE(BM_run, scalar, "scalar")->DenseRange(1, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_run, sse2, "sse2")->DenseRange(1, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_run, avx2, "avx2")->DenseRange(1, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_run, avx512, "avx512")->DenseRange(1, 4)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
