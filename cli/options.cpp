// Command-line parsing (CLI11) and the checks on what it yields.
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "cli/av_util.h"
#include "cli/failure.h"
#include "cli/output_file.h"
#include "cli/output_kind.h"
#include "engine/cpu_level.h"
#include "engine/workers.h"
#include "engine/settings.h"

namespace sorv_cli {

namespace {

extern "C" {
#include <libavutil/parseutils.h>
}

// Every usage error raised inside parse_options' two try blocks carries this text and kHint after
// its own message; check_unknown's errors are raised outside them and carry neither.
const char kUsage[] =
    "usage: sorv [settings] [options] INPUT OUTPUT\n"
    "       sorv [settings] INPUT --compare FILE.png [--at T]\n"
    "       sorv --size WxH [settings] - -      (raw BGRA frames)\n";
const char kHint[] = "Run 'sorv --help' for the options.";

// An option's text as typed; `given` is false when it was left out.
struct Given {
    std::string text;
    // Set after parsing from the option's count, so an option typed with an empty value (--size
    // "") still counts as given and is then refused by its own check.
    bool given = false;
};

// Everything the command line said, before any value is checked.
struct CommandLine {
    // Indexed like sorv::kSettings. A level's text is read only when its option was counted, so a
    // level left out keeps the value already in Options::settings.
    std::string values[sorv::kSettingCount];
    // check_each writes every switch, as 1 or 0, so a switch left out overwrites whatever
    // Options::settings held with 0.
    bool switches[sorv::kSettingCount] = {};
    bool setting_given[sorv::kSettingCount] = {};
    Given threads, size, frames, start, at, rate, audio, space;
    std::vector<std::string> files;
};

std::string setting_help(const sorv::SettingInfo& s) {
    return std::string(s.help) + " (default " + std::to_string(s.default_value) + ", dialog range " +
           std::to_string(s.min) + ".." + std::to_string(s.max) + "; any 32-bit integer is accepted)";
}

// Step 1: the options. The engine's settings come from its table: a level as
// --NAME N, a switch as --NAME. Returns, per text option, what to fill once
// parsing is done.
struct Declared {
    // Kept so that check_each can ask count() and tell a level left out from one given.
    CLI::Option* settings[sorv::kSettingCount];
    std::vector<std::pair<CLI::Option*, Given*>> texts;
};

// The options are bound to fields of c and o, which app.parse fills in. Both must therefore
// outlive the parse; parse_options keeps them in its own frame.
Declared declare_options(CLI::App& app, CommandLine* c, Options* o) {
    Declared d;
    for (int k = 0; k < sorv::kSettingCount; ++k) {
        const sorv::SettingInfo& s = sorv::kSettings[k];
        const std::string name = std::string("--") + s.name;
        // Levels are taken as text rather than as integers, so that check_each can apply
        // parse_int32's strict rules and message instead of CLI11's conversion.
        d.settings[k] = s.is_switch() ? app.add_flag(name, c->switches[k], s.help)
                                      : app.add_option(name, c->values[k], setting_help(s))->type_name("N");
    }
    // Records each text option with its Given, so that parse_options can mark which ones were
    // typed once parsing is done.
    const auto text = [&](const char* name, Given* g, const std::string& help, const char* type) {
        d.texts.emplace_back(app.add_option(name, g->text, help)->type_name(type), g);
    };
    text("--threads", &c->threads,
         "workers per frame, 1 to " + std::to_string(kMaxThreads) + " (default: the processor count)", "N");
    app.add_option("--cpu", o->cpu, std::string("use kernels up to this level only: ") + sorv::cpu_level_names())
        ->type_name("LEVEL");
    text("--size", &c->size, "frame size of raw input, e.g. 1920x1080", "WxH");
    app.add_option("--codec", o->codec, "video encoder for OUTPUT (default by extension: libx264 for .mp4 .mkv .mov)")
        ->type_name("NAME");
    app.add_option("--crf", o->crf, "quality of OUTPUT: the encoder's crf (default 18 for libx264), or its quantizer")
        ->type_name("Q");
    text("--audio", &c->audio,
         "sound of a video OUTPUT: auto (the default: copy, or encode what the container cannot store), "
         "copy, encode or none",
         "MODE");
    text("--space", &c->space,
         "what a video is filtered on: auto (the default: the Y plane of planar YUV or grey video, 8 to 16 "
         "bits, chroma untouched; RGB for the rest), yuv (the Y plane, or an error) or rgb (converted to RGB "
         "and back, as pictures)",
         "SPACE");
    text("--frames", &c->frames, "filter at most N frames", "N");
    text("--start", &c->start, "start at this time of INPUT (seconds or hh:mm:ss.ms)", "T");
    app.add_option("--compare", o->compare,
                   "write a picture of one frame: input, output and removed noise side by side (.png)")
        ->type_name("FILE.png");
    text("--at", &c->at, "the time of the frame for --compare (default: the first)", "T");
    text("--rate", &c->rate, "frame rate of raw input (default 25)", "R");
    app.add_flag("-q,--quiet", o->quiet, "no progress line and no summary");
    app.add_flag("--version", o->version, "print the version and the kernel levels this processor offers, then exit");
    app.add_option("files", c->files, "INPUT and OUTPUT; '-' for standard input or output")->type_name("INPUT OUTPUT");
    // Unknown options are reported by check_unknown, in the tool's words.
    app.allow_extras();
    return d;
}

// Only the first extra is reported. For "--foo=3" the message names "--foo". A lone "-" is too
// short to count as an option, so it is reported as an unexpected argument.
void check_unknown(const std::vector<std::string>& extras) {
    if (extras.empty()) return;
    const std::string& e = extras[0];
    if (e.size() > 1 && e[0] == '-') usage_error("unknown option " + e.substr(0, e.find('=')) + " (see sorv --help)");
    usage_error("unexpected argument '" + e + "' (see sorv --help)");
}

// Step 2: each value on its own.
int32_t int_setting(const char* option, const std::string& text) {
    int32_t v;
    if (!parse_int32(text, &v))
        usage_error(std::string(option) + ": '" + text + "' is not a 32-bit integer (-2147483648 to 2147483647)");
    return v;
}

// Splits at the first x or X: "1920x1080" gives a = 1920 and b = 1080. parse_int32 accepts signs,
// but a < 1 or b < 1 refuses "-5x5", while "+5x5" passes.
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

// The final 1 makes av_parse_time read a duration in microseconds: "12.5" gives 12500000 and
// "00:01:02.5" gives 62500000. A negative duration is refused by us < 0.
int64_t parse_time(const char* option, const std::string& text) {
    int64_t us = 0;
    if (text.empty() || av_parse_time(&us, text.c_str(), 1) < 0 || us < 0)
        usage_error(std::string(option) + ": '" + text + "' is not a time (seconds like 12.5, or 00:01:02.5)");
    return us;
}

int parse_threads(const std::string& text) {
    int32_t n;
    if (!parse_int32(text, &n) || n < 1) usage_error("--threads: '" + text + "' is not a count of 1 or more");
    if (n > kMaxThreads)
        usage_error("--threads: " + text + " is too many; sorv uses at most " + std::to_string(kMaxThreads) +
                    " workers per frame");
    return n;
}

AudioMode parse_audio(const std::string& text) {
    if (text == "auto") return AudioMode::automatic;
    if (text == "copy") return AudioMode::copy;
    if (text == "encode") return AudioMode::encode;
    if (text == "none") return AudioMode::none;
    usage_error("--audio: '" + text + "' is not one of auto, copy, encode or none");
}

Space parse_space(const std::string& text) {
    if (text == "auto") return Space::automatic;
    if (text == "yuv") return Space::yuv;
    if (text == "rgb") return Space::rgb;
    usage_error("--space: '" + text + "' is not one of auto, yuv or rgb");
}

// The engine settings are handled first, then threads and cpu. The --cpu level is only validated
// here; the mask is discarded. With --version the function returns before the remaining options
// are parsed.
void check_each(const Declared& d, const CommandLine& c, Options* o) {
    for (int k = 0; k < sorv::kSettingCount; ++k) {
        const sorv::SettingInfo& s = sorv::kSettings[k];
        if (s.is_switch())
            o->settings.*s.field = c.switches[k] ? 1 : 0;
        else if (d.settings[k]->count())
            o->settings.*s.field = int_setting(("--" + std::string(s.name)).c_str(), c.values[k]);
    }
    // When --threads is left out, the count comes from processor_count() and is not capped at
    // kMaxThreads here.
    o->threads = c.threads.given ? parse_threads(c.threads.text) : sorv::processor_count();
    if (!o->cpu.empty()) {
        unsigned mask;
        if (!sorv::cpu_mask_for_level(o->cpu.c_str(), &mask))
            usage_error("--cpu: unknown level '" + o->cpu + "' (use " + sorv::cpu_level_names() + ")");
    }
    if (o->version) return;
    if (c.size.given) parse_size(c.size.text, &o->width, &o->height);
    if (c.frames.given) {
        int32_t n;
        // The count is read as 32 bits and then widened into the int64_t field, so at most
        // 2147483647 frames can be asked for.
        if (!parse_int32(c.frames.text, &n) || n < 1)
            usage_error("--frames: '" + c.frames.text + "' is not a count of 1 or more");
        o->frames = n;
    }
    if (c.start.given) o->start_us = parse_time("--start", c.start.text);
    if (c.at.given) o->at_us = parse_time("--at", c.at.text);
    // Kept apart from at_us because its default of 0 is itself a valid time; check_rules needs to
    // know whether --at was typed.
    o->at_given = c.at.given;
    if (c.rate.given) {
        AVRational r;
        // "30000/1001" gives 30000/1001. A zero or negative rate such as "0" or "-25" fails the
        // num and den tests.
        if (av_parse_video_rate(&r, c.rate.text.c_str()) < 0 || r.num <= 0 || r.den <= 0)
            usage_error("--rate: '" + c.rate.text + "' is not a frame rate (like 25, 29.97 or 30000/1001)");
        o->rate_num = r.num;
        o->rate_den = r.den;
    }
    o->rate_given = c.rate.given;
    if (c.audio.given) o->audio = parse_audio(c.audio.text);
    o->audio_given = c.audio.given;
    if (c.space.given) o->space = parse_space(c.space.text);
}

// count_text(1, "file argument") gives "1 file argument"; count_text(3, "file argument") gives "3
// file arguments".
std::string count_text(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

// Step 3: the rules between options.
void check_rules(const std::vector<std::string>& files, Options* o) {
    const bool compare = !o->compare.empty();
    // One file is accepted only with --compare, and two files are accepted with or without it.
    // "sorv in.mp4" alone gives "expected INPUT and OUTPUT (…), got 1 file argument" without the
    // parenthesis, and three files always fail.
    if (files.size() == 1 && compare) {
        o->input = files[0];
    } else if (files.size() == 2) {
        o->input = files[0];
        o->output = files[1];
    } else {
        usage_error(std::string("expected INPUT and OUTPUT") + (compare ? " (or INPUT alone with --compare)" : "") +
                    ", got " + count_text(files.size(), "file argument"));
    }
    // The output is tested only when two files were given, since with --compare alone it stays
    // empty by design.
    if (o->input.empty() || (files.size() == 2 && o->output.empty())) usage_error("empty file name");
    // width stays 0 exactly when --size was left out, because parse_size refuses sizes below 1.
    if (o->raw_input() && o->width == 0) usage_error("raw input on standard input ('-') needs --size WxH");
    if (!o->raw_input() && o->width != 0)
        usage_error("--size is for raw input on standard input ('-'); a file's size is read from the file");
    if (!o->raw_input() && o->rate_given)
        usage_error("--rate is for raw input on standard input ('-'); a file's rate is read from the file");
    if (compare && extension_of(o->compare) != "png") usage_error("--compare: '" + o->compare + "' must end in .png");
    if (!compare && o->at_given) usage_error("--at goes with --compare FILE.png");
    // "- " as output is raw BGRA frames, and --compare alone has no output at all. In both cases
    // there is no encoder or container for these options to apply to.
    if ((!o->codec.empty() || !o->crf.empty()) && (!o->has_output() || o->raw_output()))
        usage_error("--codec and --crf apply to a video OUTPUT file");
    if (o->audio_given && (!o->has_output() || o->raw_output()))
        usage_error("--audio applies to a video OUTPUT file; raw frames and pictures have no sound");
    if (o->space == Space::yuv) {
        if (o->raw_input())
            usage_error("--space yuv: raw input is BGRA frames, which have no Y plane; leave out --space yuv");
        if (o->raw_output())
            usage_error("--space yuv: raw output is BGRA frames; write a video file, or leave out --space yuv");
        if (compare)
            usage_error("--space yuv: the --compare picture is made in RGB; leave out --space yuv");
    }
}

// The output's kind is looked up only for a file output; raw output and --compare alone return
// null. Picture kinds also refuse --codec, --crf and --audio.
const OutputKind* check_output(const Options& o, bool stdout_is_terminal) {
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
        if (kind->image() && o.audio_given)
            usage_error("--audio applies to video files; pictures have no sound");
        // The strings are compared first. same_file is used only for a file input, because "-"
        // names standard input rather than a path. It also catches two spellings of one file, such
        // as a link.
        if (o.output == o.input || (!o.raw_input() && same_file(o.input, o.output)))
            usage_error("INPUT and OUTPUT are the same file (" + o.output +
                        "); write the result to a new file, the input is needed while it is written");
    }
    if (o.raw_output() && stdout_is_terminal)
        usage_error("OUTPUT '-' writes raw frames to standard output, which is a terminal; redirect it to a "
                    "file or a pipe");
    if (!o.compare.empty()) {
        if (o.compare == o.input || (!o.raw_input() && same_file(o.input, o.compare)))
            usage_error("--compare: " + o.compare + " is the input file");
        // The comparison picture is checked against OUTPUT by name only, since OUTPUT usually does
        // not exist yet.
        if (o.compare == o.output) usage_error("--compare: " + o.compare + " is also OUTPUT; give another name");
    }
    return kind;
}

// Examples: "+7" gives 7 and "007" gives 7. "" and "-" are refused, and so are spaces.
// "-2147483648" passes, because the loop allows INT32_MAX + 1. "2147483648" stops at the final
// range test. The in-loop cap also keeps very long digit strings from overflowing v.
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

// The order is: declare, parse, then unknown options, then marking what was given, then each
// value, then the rules between options. check_output is left to the caller, which knows whether
// stdout is a terminal.
bool parse_options(int argc, char** argv, Options* o, std::string* help) {
    CLI::App app{"sorv: spatial noise reduction for the luma of pictures and video.\n"
                 "INPUT and OUTPUT are pictures (.png .jpg .bmp .tif) or video files (.mp4 .mkv .mov\n"
                 ".webm .avi .y4m .ts ...); '-' with --size WxH reads or writes raw BGRA frames\n"
                 "(W x H x 4 bytes, byte 0 blue), as ffmpeg's -f rawvideo -pix_fmt bgra."};
    app.name("sorv");
    app.set_help_flag("-h,--help", "print this help and exit");
    CommandLine c;
    const Declared declared = declare_options(app, &c, o);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *help = app.help();
        // When --help is asked for, no value is checked, and *o holds whatever parsing bound
        // before the help was seen.
        return false;
    } catch (const CLI::ParseError& e) {
        usage_error(std::string(e.what()) + "\n" + kUsage + kHint);
    }
    check_unknown(app.remaining());
    try {
        // This must run before check_each, which reads the given flags.
        for (const auto& [option, given] : declared.texts) given->given = option->count() > 0;
        check_each(declared, c, o);
        // With --version, the file arguments and the rules between options are not checked at all.
        if (o->version) return true;
        check_rules(c.files, o);
    } catch (const Failure& f) {
        usage_error(std::string(f.what()) + "\n" + kUsage + kHint);
    }
    return true;
}

}  // namespace sorv_cli
