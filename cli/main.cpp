// sorv: the engine on pictures, video files and raw frames from the command line.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/av_util.h"
#include "cli/compare.h"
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

using namespace sorv_cli;

namespace {

class NullSink : public FrameSink {
public:
    void write(Item&) override {}
    void finish() override {}
};

std::string settings_text(const Options& o) {
    // Every level, and the switches that are on.
    std::string s;
    for (const sorv::SettingInfo& info : sorv::kSettings) {
        const int32_t v = o.settings.*info.field;
        if (!info.is_switch())
            s += (s.empty() ? "" : " ") + std::string(info.name) + " " + std::to_string(v);
        else if (v)
            s += " " + std::string(info.name);
    }
    return s;
}

// Everything the command line can get wrong is refused before any file is
// opened or created.
const OutputKind* check_files(const Options& o) {
    const OutputKind* kind = nullptr;
    if (o.has_output() && !o.raw_output()) {
        kind = output_kind_for(o.output);
        if (!kind) {
            const std::string ext = extension_of(o.output);
            usage_error(o.output + (ext.empty() ? ": no extension to tell the format" : ": unknown extension '." + ext + "'") +
                        "; sorv writes " + known_output_extensions());
        }
        if (kind->image() && (!o.codec.empty() || !o.crf.empty()))
            usage_error("--codec and --crf apply to video files; pictures use the codec of their extension");
        if (o.output == o.input || (!o.raw_input() && same_file(o.input, o.output)))
            usage_error("INPUT and OUTPUT are the same file (" + o.output +
                        "); write the result to a new file, the input is needed while it is written");
    }
    if (o.raw_output() && isatty(STDOUT_FILENO))
        usage_error("OUTPUT '-' writes raw frames to standard output, which is a terminal; redirect it to a "
                    "file or a pipe");
    if (!o.compare.empty()) {
        if (o.compare == o.input || (!o.raw_input() && same_file(o.input, o.compare)))
            usage_error("--compare: " + o.compare + " is the input file");
        if (o.compare == o.output) usage_error("--compare: " + o.compare + " is also OUTPUT; give another name");
    }
    return kind;
}

int run(const Options& o, Progress& progress) {
    const OutputKind* kind = check_files(o);
    apply_cpu_level(o);
    quiet_ffmpeg_log();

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
    const AVRational raw_rate{o.rate_num, o.rate_den};

    std::unique_ptr<FrameSource> source;
    MediaReader* media = nullptr;
    int64_t raw_skip = 0;
    if (o.raw_input()) {
        if (window.start_us > 0) raw_skip = av_rescale_q(window.start_us, AVRational{1, AV_TIME_BASE}, av_inv_q(raw_rate));
        source = std::make_unique<RawReader>(STDIN_FILENO, o.width, o.height, raw_skip, window.frames);
    } else {
        auto reader = std::make_unique<MediaReader>(o.input, window);
        media = reader.get();
        source = std::move(reader);
    }
    progress.set_total(source->expected_frames());

    std::unique_ptr<OutputFile> out_file, compare_file;
    std::unique_ptr<FrameSink> sink;
    if (!o.has_output()) {
        sink = std::make_unique<NullSink>();
    } else if (o.raw_output()) {
        sink = std::make_unique<RawWriter>(STDOUT_FILENO);
    } else {
        out_file = std::make_unique<OutputFile>(o.output);
        if (kind->image())
            sink = std::make_unique<PictureWriter>(*out_file, *kind);
        else
            sink = std::make_unique<MediaWriter>(*out_file, *kind, o.codec, o.crf, media, raw_rate);
    }
    if (!o.compare.empty()) compare_file = std::make_unique<OutputFile>(o.compare);

    std::unique_ptr<FrameFilter> filter;
    bool compared = false;
    double last_seconds = 0;
    const double at = o.at_us / 1e6;
    auto filter_step = [&](Item* item) {
        if (!item->is_frame()) return;
        if (o.raw_input()) item->seconds = double(item->index + raw_skip) * raw_rate.den / raw_rate.num;
        last_seconds = item->seconds;
        if (!filter || filter->width() != item->width || filter->height() != item->height)
            filter = std::make_unique<FrameFilter>(o, item->width, item->height);
        // Frame times are rounded to the stream's clock: allow a microsecond.
        if (compare_file && !compared && item->seconds + 1e-6 >= at) {
            std::vector<uint32_t> input = item->pixels, noise = item->pixels;
            filter->filter(item->pixels.data());
            filter->noise(noise.data());
            const std::vector<uint32_t> pic = compose_comparison(input.data(), item->pixels.data(), noise.data(),
                                                                 item->width, item->height, settings_text(o));
            write_picture(pic.data(), 3 * item->width, static_cast<int>(pic.size() / (3 * item->width)),
                          *output_kind_for(o.compare), compare_file->temp_path(), o.compare);
            compared = true;
            return;
        }
        filter->filter(item->pixels.data());
    };

    const int64_t frames = run_pipeline(*source, filter_step, *sink, [&](int64_t n) { progress.frame_done(n); });
    if (compare_file && !compared) {
        if (frames == 0) fail("no frames in " + std::string(o.raw_input() ? "standard input" : o.input) + " to compare");
        fail("--at " + seconds_text(at) + " is past the last frame of " +
             (o.raw_input() ? std::string("standard input") : o.input) + " (at " + seconds_text(last_seconds) + ")");
    }
    if (out_file) out_file->commit();
    if (compare_file) compare_file->commit();
    progress.finish(frames);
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
