// sorv: the engine on pictures, video files and raw frames from the command line.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/av_util.h"
#include "cli/bgra_convert.h"
#include "cli/comparison_writer.h"
#include "cli/failure.h"
#include "cli/frame_filter.h"
#include "cli/media_reader.h"
#include "cli/media_writer.h"
#include "cli/options.h"
#include "cli/output_file.h"
#include "cli/output_kind.h"
#include "cli/picture_writer.h"
#include "cli/pipeline.h"
#include "cli/progress.h"
#include "cli/raw_io.h"
#include "cli/version.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace sorv_cli;

namespace {

class NullSink : public FrameSink {
public:
    void write(Item&) override {}
    void finish() override {}
};

// What to read, and where the frames go: a source and a sink for the pipeline.
struct Plan {
    std::unique_ptr<FrameSource> source;
    MediaReader* media = nullptr;  // the source, when it is a file
    int64_t raw_skip = 0;          // raw frames dropped for --start
    std::unique_ptr<OutputFile> out_file, compare_file;
    std::unique_ptr<FrameSink> sink;
    MediaWriter* media_writer = nullptr;  // the sink, when it is a video file
};

void open_source(const Options& o, const OutputKind* kind, Plan* p) {
    // What to read: with only --compare, just the frame at --at.
    Window window;
    window.start_us = o.start_us;
    window.frames = o.frames;
    if (!o.has_output()) {
        window.start_us = o.at_us;
        window.frames = 1;
    } else if (kind && kind->image()) {
        window.frames = 1;
    }
    if (o.raw_input()) {
        const AVRational raw_rate{o.rate_num, o.rate_den};
        if (window.start_us > 0)
            p->raw_skip = av_rescale_q(window.start_us, AVRational{1, AV_TIME_BASE}, av_inv_q(raw_rate));
        p->source = std::make_unique<RawReader>(STDIN_FILENO, o.width, o.height, p->raw_skip, window.frames);
    } else {
        auto reader = std::make_unique<MediaReader>(o.input, window);
        p->media = reader.get();
        p->source = std::move(reader);
    }
}

// Whether the video is filtered on its Y plane (--space); with auto, a YUV or
// grey video without alpha going to a video file. Pictures, alpha, raw frames
// and --compare take the RGB path.
bool use_luma_plane(const Options& o, const OutputKind* kind, const MediaReader* media) {
    if (o.space == Space::rgb || !media) return false;
    sorv::FrameFormat plane;
    const AVPixelFormat format = media->pixel_format();
    const bool luma = luma_plane_format(format, &plane);
    if (o.space == Space::yuv) {
        if (!luma) {
            const char* name = av_get_pix_fmt_name(format);
            fail(o.input + ": its frames are " + (name ? name : "of an unknown pixel format") +
                 ", which has no Y plane sorv can filter (planar YUV or grey of 8 to 16 bits); leave out --space "
                 "yuv to filter it in RGB");
        }
        return true;
    }
    return luma && !has_alpha(format) && !media->is_picture() && kind && !kind->image() && o.compare.empty();
}

void open_sink(const Options& o, const OutputKind* kind, Plan* p) {
    if (!o.has_output()) {
        p->sink = std::make_unique<NullSink>();
    } else if (o.raw_output()) {
        p->sink = std::make_unique<RawWriter>(STDOUT_FILENO);
    } else {
        p->out_file = std::make_unique<OutputFile>(o.output);
        if (kind->image()) {
            p->sink = std::make_unique<PictureWriter>(*p->out_file, *kind,
                                                      p->media ? p->media->pixel_format() : AV_PIX_FMT_BGR0);
        } else {
            auto writer = std::make_unique<MediaWriter>(*p->out_file, *kind, o.codec, o.crf, p->media,
                                                        AVRational{o.rate_num, o.rate_den}, o.audio);
            p->media_writer = writer.get();
            p->sink = std::move(writer);
        }
    }
    if (!o.compare.empty()) p->compare_file = std::make_unique<OutputFile>(o.compare);
}

// The filter on the pipeline's filter thread: the Y plane on the planar
// path, else the BGRA pixels. With --compare, the frame it wants also goes
// through show-noise, and its three versions go to the comparison.
class FrameStep {
public:
    FrameStep(const Options& o, const Plan& p) : o_(o), plan_(p) {
        if (p.compare_file) comparison_ = std::make_unique<ComparisonWriter>(o, *p.compare_file);
    }

    void operator()(Item* item) {
        if (!item->is_frame()) return;
        if (o_.raw_input())
            item->seconds = double(item->index + plan_.raw_skip) * o_.rate_den / o_.rate_num;
        last_seconds_ = item->seconds;
        if (plan_.media && plan_.media->planar())
            filter_luma(item);
        else if (comparison_ && comparison_->wants(item->seconds))
            filter_compared(item);
        else
            bgra_filter(*item).filter(item->pixels.data());
    }

    // Throws when --compare found no frame at --at.
    void check_compared(int64_t frames) const {
        if (comparison_) comparison_->check_written(frames, last_seconds_);
    }

private:
    // Made anew when the frame size changes.
    FrameFilter& bgra_filter(const Item& item) {
        if (!filter_ || filter_->width() != item.width || filter_->height() != item.height)
            filter_ = std::make_unique<FrameFilter>(o_, item.width, item.height);
        return *filter_;
    }

    void filter_luma(Item* item) {
        AVFrame* f = item->decoded.get();
        if (!filter_) {
            sorv::FrameFormat format;
            luma_plane_format(static_cast<AVPixelFormat>(f->format), &format);
            format.width = f->width;
            format.height = f->height;
            filter_ = std::make_unique<FrameFilter>(o_, format);
        }
        filter_->filter_luma(f);
    }

    void filter_compared(Item* item) {
        FrameFilter& filter = bgra_filter(*item);
        std::vector<uint32_t> input = item->pixels, noise = item->pixels;
        filter.filter(item->pixels.data());
        filter.noise(noise.data());
        comparison_->write(input.data(), item->pixels.data(), noise.data(), item->width, item->height);
    }

    const Options& o_;
    const Plan& plan_;
    std::unique_ptr<FrameFilter> filter_;
    std::unique_ptr<ComparisonWriter> comparison_;  // with --compare
    double last_seconds_ = 0;
};

int run(const Options& o, Progress& progress) {
    const OutputKind* kind = check_output(o, isatty(STDOUT_FILENO) != 0);
    if (o.has_output() && !o.raw_output()) announce_output(o.output);
    if (!o.compare.empty()) announce_output(o.compare);
    apply_cpu_level(o);
    quiet_ffmpeg_log();

    Plan plan;
    open_source(o, kind, &plan);
    if (use_luma_plane(o, kind, plan.media)) plan.media->keep_planar();
    progress.set_total(plan.source->expected_frames());
    open_sink(o, kind, &plan);
    FrameStep step(o, plan);
    const int64_t frames = run_pipeline(*plan.source, std::ref(step), *plan.sink,
                                        [&](int64_t n) { progress.frame_done(n); });
    step.check_compared(frames);
    if (plan.out_file) plan.out_file->commit();
    if (plan.compare_file) plan.compare_file->commit();
    std::string note = plan.media ? plan.media->note() : std::string();
    const std::string written = plan.media_writer ? plan.media_writer->note() : std::string();
    if (!written.empty()) note += (note.empty() ? "" : "; ") + written;
    progress.finish(frames, note);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    install_signal_handlers();
    Options o;
    std::unique_ptr<Progress> progress;
    try {
        std::string help;
        if (!parse_options(argc, argv, &o, &help)) {
            std::fputs(help.c_str(), stdout);
            return 0;
        }
        if (o.version) {
            apply_cpu_level(o);
            std::fputs(version_text(o).c_str(), stdout);
            return 0;
        }
        progress = std::make_unique<Progress>(isatty(STDERR_FILENO) != 0 && !o.quiet, !o.quiet);
        return run(o, *progress);
    } catch (const Failure& f) {
        if (progress) progress->clear();
        std::fprintf(stderr, "sorv: %s\n", f.what());
        return f.status;
    } catch (const std::bad_alloc&) {
        if (progress) progress->clear();
        std::fprintf(stderr, "sorv: out of memory\n");
        return kExitFailure;
    }
}
