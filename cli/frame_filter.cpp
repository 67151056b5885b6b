// The engine filter behind every frame the tool filters.
#include "cli/frame_filter.h"

#include <cstdio>
#include <string>

#include "cli/failure.h"
#include "engine/cpu.h"
#include "engine/worker_pool.h"

namespace sorv_cli {

FrameFilter::FrameFilter(const Options& o, int width, int height) : settings_(o.settings) {
    sorv::set_pool_threads(o.threads - 1);  // --threads: the caller's thread and the pool's
    // Byte 3 is the input's alpha (255 where it has none): kept for raw output
    // and for formats that store alpha.
    const sorv::Status st = filter_.open(width, height, o.threads, sorv::Byte3::from_source);
    if (st == sorv::Status::threads_unavailable)
        std::fprintf(stderr, "sorv: note: %s (%d of %d)\n", sorv::status_text(st), filter_.workers(), o.threads);
    else if (st != sorv::Status::ok)
        fail(std::string(sorv::status_text(st)) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")");
}

void FrameFilter::filter(uint32_t* frame) { filter_.run(settings_, frame, frame); }

void FrameFilter::noise(uint32_t* frame) {
    sorv::Settings s = settings_;
    s.show_noise = 1;
    s.bypass = 0;
    filter_.run(s, frame, frame);
}

void apply_cpu_level(const Options& o) {
    unsigned mask;
    if (!o.cpu.empty() && sorv::cpu_mask_for_level(o.cpu.c_str(), &mask)) sorv::set_cpu_mask(mask);
}

}  // namespace sorv_cli
