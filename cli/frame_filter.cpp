// The engine filter behind every frame the tool filters.
#include "cli/frame_filter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/failure.h"
#include "engine/cpu_level.h"
#include "engine/workers.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace sorv_cli {

FrameFilter::FrameFilter(const Options& o, const sorv::FrameFormat& format) : settings_(o.settings) {
    sorv::set_pool_threads(o.threads - 1);  // --threads: the caller's thread and the pool's
    // Byte 3 is the input's alpha (255 where it has none): kept for raw output
    // and for formats that store alpha.
    const sorv::Status st = filter_.open(format, o.threads, sorv::Byte3::from_source);
    if (st == sorv::Status::threads_unavailable)
        std::fprintf(stderr, "sorv: note: %s (%d of %d)\n", sorv::status_text(st), filter_.workers(), o.threads);
    else if (st != sorv::Status::ok)
        fail(std::string(sorv::status_text(st)) + " (" + std::to_string(format.width) + "x" +
             std::to_string(format.height) + ")");
    if (format.layout != sorv::Layout::bgra) {
        // Rows on 64 bytes, as FFmpeg's own frames.
        plane_stride_ = (std::ptrdiff_t{format.width} * format.bytes_per_sample() + 63) & ~std::ptrdiff_t{63};
        planes_ = av_buffer_pool_init(static_cast<size_t>(plane_stride_) * format.height, nullptr);
        if (!planes_) throw std::bad_alloc();
    }
}

// Buffers still out live on; the pool goes with the last of them.
FrameFilter::~FrameFilter() { av_buffer_pool_uninit(&planes_); }

void FrameFilter::filter(uint32_t* frame) { filter_.run(settings_, frame, frame); }

void FrameFilter::noise(uint32_t* frame) {
    sorv::Settings s = settings_;
    s.show_noise = 1;
    s.bypass = 0;
    filter_.run(s, frame, frame);
}

namespace {

// True when any plane but the first lies in `buf`.
bool holds_other_planes(const AVFrame* f, const AVBufferRef* buf) {
    for (int p = 1; p < AV_NUM_DATA_POINTERS && f->data[p]; ++p)
        if (f->data[p] >= buf->data && f->data[p] < buf->data + buf->size) return true;
    return false;
}

}  // namespace

void FrameFilter::filter_luma(AVFrame* f) {
    if (settings_.bypass) return;  // the frame as decoded, not even copied
    if (settings_.show_noise) {
        // The chroma planes are rewritten too: the frame becomes the tool's own.
        if (av_frame_make_writable(f) < 0) throw std::bad_alloc();
        filter_.run(settings_, f->data[0], f->linesize[0], f->data[0], f->linesize[0]);
        grey_chroma(f);
        return;
    }
    AVBufferRef* owner = av_frame_get_plane_buffer(f, 0);
    if (owner && av_buffer_is_writable(owner)) {
        filter_.run(settings_, f->data[0], f->linesize[0], f->data[0], f->linesize[0]);
        return;
    }
    // The Y plane goes into a buffer of its own, in the slot of its old one
    // when no other plane shares that, else in a free slot.
    int slot = -1;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && slot < 0; ++i)
        if (owner && f->buf[i] == owner && !holds_other_planes(f, owner)) slot = i;
    for (int i = 0; i < AV_NUM_DATA_POINTERS && slot < 0; ++i)
        if (!f->buf[i]) slot = i;
    if (slot < 0) {
        if (av_frame_make_writable(f) < 0) throw std::bad_alloc();
        filter_.run(settings_, f->data[0], f->linesize[0], f->data[0], f->linesize[0]);
        return;
    }
    AVBufferRef* fresh = av_buffer_pool_get(planes_);
    if (!fresh) throw std::bad_alloc();
    filter_.run(settings_, f->data[0], f->linesize[0], fresh->data, plane_stride_);
    av_buffer_unref(&f->buf[slot]);
    f->buf[slot] = fresh;
    f->data[0] = fresh->data;
    f->linesize[0] = static_cast<int>(plane_stride_);
}

// The neutral value 2^(B-1) in every chroma sample: the removed noise shows grey.
void FrameFilter::grey_chroma(AVFrame* f) const {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || d->nb_components < 3) return;
    const int cw = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w), ch = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    for (int c = 1; c <= 2; ++c) {
        const AVComponentDescriptor& comp = d->comp[c];
        if (c == 2 && comp.plane == d->comp[1].plane) break;  // U and V side by side in one plane
        const int depth = comp.depth;
        const size_t samples = static_cast<size_t>(cw) * comp.step / (depth > 8 ? 2 : 1);
        for (int y = 0; y < ch; ++y) {
            uint8_t* row = f->data[comp.plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[comp.plane];
            if (depth > 8) {
                const uint16_t grey = static_cast<uint16_t>(1u << (depth - 1));
                for (size_t x = 0; x < samples; ++x) std::memcpy(row + 2 * x, &grey, 2);
            } else {
                std::memset(row, 128, samples);
            }
        }
    }
}

void apply_cpu_level(const Options& o) {
    unsigned mask;
    if (!o.cpu.empty() && sorv::cpu_mask_for_level(o.cpu.c_str(), &mask)) sorv::set_cpu_mask(mask);
}

}  // namespace sorv_cli
