// The engine instance behind every frame the tool filters.
#include "cli/frame_filter.h"

#include "cli/failure.h"
#include "engine/cpu.h"
#include "engine/driver.h"

namespace sorv_cli {

FrameFilter::FrameFilter(const Options& o, int width, int height)
    : width_(width), height_(height), workers_(o.threads) {
    sorv::init_instance(&fi_);
    fi_.level_f1 = o.level_f1;
    fi_.level_f2 = o.level_f2;
    fi_.sharp = o.sharp;
    fi_.interlace = o.interlace ? 1 : 0;
    fi_.show_noise = o.show_noise ? 1 : 0;
    fi_.disable = o.disable ? 1 : 0;
    // The host reports a frame's byte size; the tool's frames are packed 32-bit pixels.
    if (sorv::start_instance(&fi_, int64_t{4} * width * height, width, height) != 0)
        fail("out of memory for a " + std::to_string(width) + "x" + std::to_string(height) + " frame");
}

FrameFilter::~FrameFilter() { sorv::end_instance(&fi_); }

void FrameFilter::filter(uint32_t* frame) { sorv::run_with_workers(&fi_, frame, width_, height_, frame, workers_); }

void FrameFilter::noise(uint32_t* frame) {
    const int32_t show = fi_.show_noise, disable = fi_.disable;
    fi_.show_noise = 1;
    fi_.disable = 0;
    sorv::run_with_workers(&fi_, frame, width_, height_, frame, workers_);
    fi_.show_noise = show;
    fi_.disable = disable;
}

void apply_cpu_level(const Options& o) {
    unsigned mask;
    if (!o.cpu.empty() && sorv::cpu_mask_for_level(o.cpu.c_str(), &mask)) sorv::set_cpu_mask(mask);
}

}  // namespace sorv_cli
