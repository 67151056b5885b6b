// Command-line parsing (CLI11) and the checks on what it yields.
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/av_util.h"
#include "cli/failure.h"
#include "engine/cpu.h"
#include "engine/processors.h"
#include "engine/settings.h"

namespace sorv_cli {

namespace {

extern "C" {
#include <libavutil/parseutils.h>
}

const char kUsage[] =
    "usage: sorv [settings] [options] INPUT OUTPUT\n"
    "       sorv [settings] INPUT --compare FILE.png [--at T]\n"
    "       sorv --size WxH [settings] - -      (raw BGRA frames)\n";
const char kHint[] = "Run 'sorv --help' for the options.";

std::string setting_help(const sorv::SettingInfo& s) {
    return std::string(s.help) + " (default " + std::to_string(s.default_value) + ", dialog range " +
           std::to_string(s.min) + ".." + std::to_string(s.max) + "; any 32-bit integer is accepted)";
}

int32_t int_setting(const char* option, const std::string& text) {
    int32_t v;
    if (!parse_int32(text, &v))
        usage_error(std::string(option) + ": '" + text + "' is not a 32-bit integer (-2147483648 to 2147483647)");
    return v;
}

void parse_size(const std::string& text, int* w, int* h) {
    const size_t x = text.find_first_of("xX");
    int32_t a = 0, b = 0;
    if (x == std::string::npos || !parse_int32(text.substr(0, x), &a) || !parse_int32(text.substr(x + 1), &b) ||
        a < 1 || b < 1)
        usage_error("--size: '" + text + "' is not a size like 1920x1080");
    // The engine addresses a frame with 32-bit pixel indices.
    if (int64_t{a} * b > INT32_MAX) usage_error("--size: " + text + " has more pixels than sorv can filter (2^31 - 1)");
    *w = a;
    *h = b;
}

int64_t parse_time(const char* option, const std::string& text) {
    int64_t us = 0;
    if (text.empty() || av_parse_time(&us, text.c_str(), 1) < 0 || us < 0)
        usage_error(std::string(option) + ": '" + text + "' is not a time (seconds like 12.5, or 00:01:02.5)");
    return us;
}

}  // namespace

bool parse_int32(const std::string& text, int32_t* value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool parse_options(int argc, char** argv, Options* o, std::string* help) {
    CLI::App app{"sorv: spatial noise reduction for the luma of pictures and video.\n"
                 "INPUT and OUTPUT are pictures (.png .jpg .bmp .tif) or video files (.mp4 .mkv .mov\n"
                 ".webm .avi .y4m .ts ...); '-' with --size WxH reads or writes raw BGRA frames\n"
                 "(W x H x 4 bytes, byte 0 blue), as ffmpeg's -f rawvideo -pix_fmt bgra."};
    app.name("sorv");
    app.set_help_flag("-h,--help", "print this help and exit");

    std::string threads, size, frames, start, at, rate;
    std::vector<std::string> files;
    // One option per row of the settings table: a level as --NAME N, a switch as --NAME.
    std::string values[sorv::kSettingCount];
    bool switches[sorv::kSettingCount] = {};
    CLI::Option* setting_opts[sorv::kSettingCount];
    for (int k = 0; k < sorv::kSettingCount; ++k) {
        const sorv::SettingInfo& s = sorv::kSettings[k];
        const std::string name = std::string("--") + s.name;
        setting_opts[k] = s.is_switch() ? app.add_flag(name, switches[k], s.help)
                                        : app.add_option(name, values[k], setting_help(s))->type_name("N");
    }
    CLI::Option* threads_opt = app.add_option("--threads", threads, "workers per frame, 1 or more (default: the processor count)")
        ->type_name("N");
    app.add_option("--cpu", o->cpu, std::string("use kernels up to this level only: ") + sorv::cpu_level_names())
        ->type_name("LEVEL");
    CLI::Option* size_opt = app.add_option("--size", size, "frame size of raw input, e.g. 1920x1080")->type_name("WxH");
    app.add_option("--codec", o->codec, "video encoder for OUTPUT (default by extension: libx264 for .mp4 .mkv .mov)")
        ->type_name("NAME");
    app.add_option("--crf", o->crf, "quality of OUTPUT: the encoder's crf (default 18 for libx264), or its quantizer")
        ->type_name("Q");
    CLI::Option* frames_opt = app.add_option("--frames", frames, "filter at most N frames")->type_name("N");
    CLI::Option* start_opt = app.add_option("--start", start, "start at this time of INPUT (seconds or hh:mm:ss.ms)")
        ->type_name("T");
    app.add_option("--compare", o->compare,
                   "write a picture of one frame: input, output and removed noise side by side (.png)")
        ->type_name("FILE.png");
    CLI::Option* at_opt = app.add_option("--at", at, "the time of the frame for --compare (default: the first)")
        ->type_name("T");
    CLI::Option* rate_opt = app.add_option("--rate", rate, "frame rate of raw input (default 25)")->type_name("R");
    app.add_flag("-q,--quiet", o->quiet, "no progress line and no summary");
    app.add_flag("--version", o->version, "print the version and the kernel levels this processor offers, then exit");
    app.add_option("files", files, "INPUT and OUTPUT; '-' for standard input or output")->type_name("INPUT OUTPUT");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *help = app.help();
        return false;
    } catch (const CLI::ParseError& e) {
        usage_error(std::string(e.what()) + "\n" + kUsage + kHint);
    }

    try {
        for (int k = 0; k < sorv::kSettingCount; ++k) {
            const sorv::SettingInfo& s = sorv::kSettings[k];
            if (s.is_switch())
                o->settings.*s.field = switches[k] ? 1 : 0;
            else if (setting_opts[k]->count())
                o->settings.*s.field = int_setting(("--" + std::string(s.name)).c_str(), values[k]);
        }
        if (!threads_opt->count()) {
            o->threads = sorv::processor_count();
        } else {
            int32_t n;
            if (!parse_int32(threads, &n) || n < 1) usage_error("--threads: '" + threads + "' is not a count of 1 or more");
            o->threads = n;
        }
        if (!o->cpu.empty()) {
            unsigned mask;
            if (!sorv::cpu_mask_for_level(o->cpu.c_str(), &mask))
                usage_error("--cpu: unknown level '" + o->cpu + "' (use " + sorv::cpu_level_names() + ")");
        }
        if (o->version) return true;
        if (size_opt->count()) parse_size(size, &o->width, &o->height);
        if (frames_opt->count()) {
            int32_t n;
            if (!parse_int32(frames, &n) || n < 1) usage_error("--frames: '" + frames + "' is not a count of 1 or more");
            o->frames = n;
        }
        if (start_opt->count()) o->start_us = parse_time("--start", start);
        if (at_opt->count()) o->at_us = parse_time("--at", at);
        if (rate_opt->count()) {
            AVRational r;
            if (av_parse_video_rate(&r, rate.c_str()) < 0 || r.num <= 0 || r.den <= 0)
                usage_error("--rate: '" + rate + "' is not a frame rate (like 25, 29.97 or 30000/1001)");
            o->rate_num = r.num;
            o->rate_den = r.den;
        }

        const bool compare = !o->compare.empty();
        if (files.size() == 1 && compare) {
            o->input = files[0];
        } else if (files.size() == 2) {
            o->input = files[0];
            o->output = files[1];
        } else {
            usage_error(std::string("expected INPUT and OUTPUT") + (compare ? " (or INPUT alone with --compare)" : "") +
                        ", got " + std::to_string(files.size()) + " file arguments");
        }
        if (o->input.empty() || (files.size() == 2 && o->output.empty())) usage_error("empty file name");
        if (o->raw_input() && o->width == 0) usage_error("raw input on standard input ('-') needs --size WxH");
        if (!o->raw_input() && o->width != 0)
            usage_error("--size is for raw input on standard input ('-'); a file's size is read from the file");
        if (!o->raw_input() && rate_opt->count())
            usage_error("--rate is for raw input on standard input ('-'); a file's rate is read from the file");
        if (compare && extension_of(o->compare) != "png") usage_error("--compare: '" + o->compare + "' must end in .png");
        if (!compare && at_opt->count()) usage_error("--at goes with --compare FILE.png");
        if ((!o->codec.empty() || !o->crf.empty()) && (!o->has_output() || o->raw_output()))
            usage_error("--codec and --crf apply to a video OUTPUT file");
    } catch (const Failure& f) {
        usage_error(std::string(f.what()) + "\n" + kUsage + kHint);
    }
    return true;
}

}  // namespace sorv_cli
