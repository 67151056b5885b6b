// Command-line parsing (CLI11) and the checks on what it yields.
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/failure.h"
#include "engine/cpu.h"
#include "engine/instance.h"
#include "engine/settings.h"

namespace sorv_cli {

namespace {

const char kUsage[] = "usage: sorv --size WxH [settings] - -\n";
const char kHint[] = "Run 'sorv --help' for the options.";

std::string setting_help(const sorv::SettingInfo& s) {
    return std::string(s.help) + " (default " + std::to_string(s.default_value) + ", dialog range " +
           std::to_string(s.min) + ".." + std::to_string(s.max) + "; any 32-bit integer is accepted)";
}

const sorv::SettingInfo& setting(sorv::SettingIndex i) { return sorv::kSettings[i]; }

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
    CLI::App app{"sorv: spatial noise reduction for the luma of video frames.\n"
                 "Raw mode: reads BGRA frames (W x H x 4 bytes, byte 0 blue) from standard input\n"
                 "and writes the filtered frames to standard output."};
    app.name("sorv");
    app.set_help_flag("-h,--help", "print this help and exit");

    std::string f1, f2, sharp, threads, size;
    std::vector<std::string> files;
    CLI::Option* f1_opt = app.add_option("--f1", f1, setting_help(setting(sorv::kLevelF1)))->type_name("N");
    CLI::Option* f2_opt = app.add_option("--f2", f2, setting_help(setting(sorv::kLevelF2)))->type_name("N");
    CLI::Option* sharp_opt = app.add_option("--sharp", sharp, setting_help(setting(sorv::kSharp)))->type_name("N");
    app.add_flag("--interlace", o->interlace, setting(sorv::kInterlace).help);
    app.add_flag("--show-noise", o->show_noise, setting(sorv::kShowNoise).help);
    app.add_flag("--disable", o->disable, setting(sorv::kDisable).help);
    CLI::Option* threads_opt = app.add_option("--threads", threads, "workers per frame, 1 or more (default: the processor count)")
        ->type_name("N");
    app.add_option("--cpu", o->cpu, "use kernels up to this level only: scalar, sse2, avx2 or avx512")
        ->type_name("LEVEL");
    CLI::Option* size_opt = app.add_option("--size", size, "frame size of raw input, e.g. 1920x1080")->type_name("WxH");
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
        o->level_f1 = f1_opt->count() ? int_setting("--f1", f1) : setting(sorv::kLevelF1).default_value;
        o->level_f2 = f2_opt->count() ? int_setting("--f2", f2) : setting(sorv::kLevelF2).default_value;
        o->sharp = sharp_opt->count() ? int_setting("--sharp", sharp) : setting(sorv::kSharp).default_value;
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
                usage_error("--cpu: unknown level '" + o->cpu + "' (use scalar, sse2, avx2 or avx512)");
        }
        if (size_opt->count()) parse_size(size, &o->width, &o->height);
        if (files.size() != 2) usage_error("expected INPUT and OUTPUT, got " + std::to_string(files.size()) + " file arguments");
        o->input = files[0];
        o->output = files[1];
        if (!o->raw_input() || !o->raw_output())
            usage_error("only raw frames are supported: give '-' for INPUT and OUTPUT");
        if (o->raw_input() && o->width == 0) usage_error("raw input on standard input needs --size WxH");
    } catch (const Failure& f) {
        usage_error(std::string(f.what()) + "\n" + kUsage + kHint);
    }
    return true;
}

}  // namespace sorv_cli
