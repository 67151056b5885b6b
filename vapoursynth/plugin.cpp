// The VapourSynth plug-in: core.sorvane.Denoise(clip, f1, f2, sharp,
// interlace, show_noise). VapourSynth's calls are translated into
// sorv::Filter and sorv::Settings; the arguments are the settings table's
// rows shown in plug-ins (a script leaves the filter out to bypass it), named as the
// table names them with '-' written '_', with the table's defaults.
//
// Clips are constant-format and constant-size:
// - GRAY and YUV of 8 to 16-bit integers, any subsampling: plane 0 is the
//   engine's plane, filtered from the source frame straight into the new one;
//   the chroma planes are the source's, shared, not copied (grey for
//   show-noise);
// - RGB24: three 8-bit planes R, G, B, which become the engine's pixels
//   (bytes blue, green, red, unused) and back.
// Frames are asked for in parallel; each request running at once takes a
// filter of its own (one worker, with its luma plane, and for RGB24 a pixel
// buffer) from the clip's pool, made when first needed and kept until the
// clip is freed.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <VapourSynth4.h>

#include "engine/filter.h"
#include "engine/filter_slots.h"
#include "engine/settings.h"
#include "sorv_version.h"

namespace {

using sorv::SettingInfo;

constexpr const char* kFunction = "Denoise";

// The script's arguments: the table's rows shown in plug-ins, by their script names.
bool is_arg_row(const SettingInfo& s) { return s.shown(sorv::kShownInPlugins); }

// The error text "Denoise: what" in buf, without allocating (it also reports
// a lack of memory).
const char* error_text(char (&buf)[96], const char* what) {
    std::snprintf(buf, sizeof buf, "%s: %s", kFunction, what);
    return buf;
}

// What the engine is made for from a clip's format, which must be one
// format_problem() takes.
sorv::FrameFormat engine_format(const VSVideoInfo& vi) {
    const VSVideoFormat& f = vi.format;
    if (f.colorFamily == cfRGB) return sorv::FrameFormat{sorv::Layout::bgra, vi.width, vi.height, 8};
    return sorv::FrameFormat{f.bitsPerSample == 8 ? sorv::Layout::plane8 : sorv::Layout::plane16, vi.width,
                             vi.height, f.bitsPerSample};
}

struct Clip {
    const VSAPI* vsapi;
    VSNode* node = nullptr;
    VSVideoInfo vi{};
    sorv::FrameFormat format;
    sorv::Settings settings;
    // One filter per request running at once; for RGB24 each with the frame as engine pixels.
    std::unique_ptr<sorv::FilterSlots> slots;

    explicit Clip(const VSAPI* api) : vsapi(api) {}
    ~Clip() {
        if (node) vsapi->freeNode(node);
    }
};

// Planes R, G, B (with their strides) into packed engine pixels, one row at a
// time; plain loops the compiler vectorises.
void pack(const VSFrame* f, const VSAPI* vsapi, int w, int h, uint32_t* out) {
    const uint8_t* r = vsapi->getReadPtr(f, 0);
    const uint8_t* g = vsapi->getReadPtr(f, 1);
    const uint8_t* b = vsapi->getReadPtr(f, 2);
    const ptrdiff_t sr = vsapi->getStride(f, 0), sg = vsapi->getStride(f, 1), sb = vsapi->getStride(f, 2);
    for (int y = 0; y < h; ++y) {
        uint32_t* o = out + static_cast<std::size_t>(y) * w;
        const uint8_t* rr = r + y * sr;
        const uint8_t* gg = g + y * sg;
        const uint8_t* bb = b + y * sb;
        for (int x = 0; x < w; ++x)
            o[x] = static_cast<uint32_t>(bb[x]) | static_cast<uint32_t>(gg[x]) << 8 | static_cast<uint32_t>(rr[x]) << 16;
    }
}

void unpack(const uint32_t* in, int w, int h, VSFrame* f, const VSAPI* vsapi) {
    uint8_t* r = vsapi->getWritePtr(f, 0);
    uint8_t* g = vsapi->getWritePtr(f, 1);
    uint8_t* b = vsapi->getWritePtr(f, 2);
    const ptrdiff_t sr = vsapi->getStride(f, 0), sg = vsapi->getStride(f, 1), sb = vsapi->getStride(f, 2);
    for (int y = 0; y < h; ++y) {
        const uint32_t* p = in + static_cast<std::size_t>(y) * w;
        uint8_t* rr = r + y * sr;
        uint8_t* gg = g + y * sg;
        uint8_t* bb = b + y * sb;
        for (int x = 0; x < w; ++x) {
            const uint32_t v = p[x];
            bb[x] = static_cast<uint8_t>(v);
            gg[x] = static_cast<uint8_t>(v >> 8);
            rr[x] = static_cast<uint8_t>(v >> 16);
        }
    }
}

// RGB24, through the slot's engine pixels. The new frame takes the source
// frame's properties. Null when memory runs out.
VSFrame* filter_rgb24(const Clip& clip, sorv::FilterSlots::Slot& slot, const VSFrame* src, VSCore* core, const VSAPI* vsapi) {
    const int w = clip.vi.width, h = clip.vi.height;
    uint32_t* pixels = static_cast<uint32_t*>(slot.buffer);
    pack(src, vsapi, w, h, pixels);
    slot.filter.run(clip.settings, pixels, pixels);
    VSFrame* dst = vsapi->newVideoFrame(&clip.vi.format, w, h, src, core);
    if (dst) unpack(pixels, w, h, dst, vsapi);
    return dst;
}

// Every sample of plane p set to the neutral chroma value 2^(bits - 1).
void fill_grey(VSFrame* f, int p, int bits, const VSAPI* vsapi) {
    uint8_t* row = vsapi->getWritePtr(f, p);
    const ptrdiff_t stride = vsapi->getStride(f, p);
    const int w = vsapi->getFrameWidth(f, p), h = vsapi->getFrameHeight(f, p);
    for (int y = 0; y < h; ++y, row += stride) {
        if (bits == 8) {
            std::memset(row, 128, static_cast<std::size_t>(w));
        } else {
            uint16_t* words = reinterpret_cast<uint16_t*>(row);
            for (int x = 0; x < w; ++x) words[x] = static_cast<uint16_t>(1u << (bits - 1));
        }
    }
}

// GRAY and YUV: plane 0 filtered from the source frame into the new one,
// whose chroma planes are the source's own (shared by reference), or grey
// for show-noise. The new frame takes the source frame's properties.
VSFrame* filter_planes(const Clip& clip, sorv::FilterSlots::Slot& slot, const VSFrame* src, VSCore* core, const VSAPI* vsapi) {
    const VSVideoFormat& f = clip.vi.format;
    const bool grey = clip.settings.show_noise != 0;
    const VSFrame* sources[3] = {nullptr, src, src};
    const int planes[3] = {0, 1, 2};
    VSFrame* dst = f.numPlanes == 1 || grey
                       ? vsapi->newVideoFrame(&f, clip.vi.width, clip.vi.height, src, core)
                       : vsapi->newVideoFrame2(&f, clip.vi.width, clip.vi.height, sources, planes, src, core);
    if (!dst) return nullptr;
    slot.filter.run(clip.settings, vsapi->getReadPtr(src, 0), vsapi->getStride(src, 0), vsapi->getWritePtr(dst, 0),
                    vsapi->getStride(dst, 0));
    if (grey)
        for (int p = 1; p < f.numPlanes; ++p) fill_grey(dst, p, f.bitsPerSample, vsapi);
    return dst;
}

const VSFrame* VS_CC get_frame(int n, int activation, void* data, void**, VSFrameContext* ctx, VSCore* core,
                               const VSAPI* vsapi) {
    Clip* clip = static_cast<Clip*>(data);
    if (activation == arInitial) {
        vsapi->requestFrameFilter(n, clip->node, ctx);
        return nullptr;
    }
    if (activation != arAllFramesReady) return nullptr;

    const VSFrame* src = vsapi->getFrameFilter(n, clip->node, ctx);
    VSFrame* dst = nullptr;
    {
        const sorv::FilterSlots::Hold slot(*clip->slots);
        if (slot.get())
            dst = clip->format.layout == sorv::Layout::bgra ? filter_rgb24(*clip, *slot.get(), src, core, vsapi)
                                                            : filter_planes(*clip, *slot.get(), src, core, vsapi);
    }
    vsapi->freeFrame(src);
    char text[96];
    if (!dst) vsapi->setFilterError(error_text(text, "not enough memory for the frame"), ctx);
    return dst;
}

void VS_CC free_clip(void* data, VSCore*, const VSAPI*) { delete static_cast<Clip*>(data); }

// "a" or "an" before a format's name, as its first letter is spoken: "an
// RGB24 clip", "a YUV420P8 clip".
const char* article(const char* name) {
    return name[0] && std::strchr("AEFHILMNORSX", std::toupper(static_cast<unsigned char>(name[0]))) ? "an" : "a";
}

// The name a script writes for a format: vs.GRAY16 for "Gray16".
std::string script_name(const VSVideoFormat& f, const VSAPI* vsapi) {
    char name[32] = {};
    if (!vsapi->getVideoFormatName(&f, name)) return "?";
    for (char* c = name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return name;
}

// `matrix_s="M")`, closing a conversion to YUV, and why M: the source's own
// matrix, from its first frame's _Matrix, else the one players assume for
// untagged video (BT.709 from 1280x720 up, else BT.601, "170m").
std::string matrix_argument(VSNode* node, const VSVideoInfo& vi, const VSAPI* vsapi) {
    static const char* const kNames[] = {nullptr, "709", nullptr, nullptr, "fcc", "470bg", "170m", "240m",
                                         "ycgco", "2020ncl", "2020cl", nullptr, "chromancl", "chromacl", "ictcp"};
    int64_t m = -1;
    if (vi.numFrames > 0) {
        char err[256];
        if (const VSFrame* f = vsapi->getFrame(0, node, err, sizeof err)) {
            int e = 0;
            m = vsapi->mapGetInt(vsapi->getFramePropertiesRO(f), "_Matrix", 0, &e);
            if (e) m = -1;
            vsapi->freeFrame(f);
        }
    }
    const int64_t count = static_cast<int64_t>(sizeof kNames / sizeof kNames[0]);
    if (m >= 0 && m < count && kNames[m])
        return std::string("matrix_s=\"") + kNames[m] + "\"), the source's matrix (its _Matrix)";
    const bool hd = vi.width >= 1280 || vi.height >= 720 || vi.width <= 0 || vi.height <= 0;
    return std::string("matrix_s=\"") + (hd ? "709" : "170m") +
           "\"), the matrix for its size (\"709\" for HD, \"170m\" for SD) unless the source names its own";
}

// Why vi is not what the filter takes, with the conversion to write; or an
// empty string.
std::string format_problem(const VSVideoInfo& vi, VSNode* node, VSCore* core, const VSAPI* vsapi) {
    const VSVideoFormat& f = vi.format;
    const bool known = f.colorFamily != cfUndefined;
    const bool integer = f.sampleType == stInteger && f.bitsPerSample >= 8 && f.bitsPerSample <= 16;
    const bool taken = known && integer && (f.colorFamily != cfRGB || f.bitsPerSample == 8);
    const bool sized = vi.width > 0 && vi.height > 0;
    if (taken && sized) return {};

    std::string msg = std::string(kFunction) +
                      ": takes constant-format GRAY and YUV clips (any subsampling) of 8 to 16-bit integer "
                      "samples, and RGB24 clips; given ";
    if (!known) {
        msg += "a clip of variable format";
    } else {
        const std::string name = script_name(f, vsapi);
        msg += std::string(article(name.c_str())) + " " + name + " clip";
        if (!sized) msg += " of variable size";
    }
    if (taken) {
        msg += ". Give every frame one size, e.g. core.resize.Bicubic(clip, width=1920, height=1080)";
    } else if (!known) {
        msg += ". Convert it to one format first, e.g. core.resize.Bicubic(clip, format=vs.YUV420P8, " +
               matrix_argument(node, vi, vsapi);
    } else if (f.colorFamily == cfRGB) {
        msg += ". Convert it first: to 8-bit RGB, core.resize.Point(clip, format=vs.RGB24), or to YUV, which "
               "keeps its bits, e.g. core.resize.Bicubic(clip, format=vs.YUV444P16, " +
               matrix_argument(node, vi, vsapi);
    } else {
        // The same planes as 16-bit integers.
        VSVideoFormat to{};
        const bool named = (f.subSamplingW == 0 && f.subSamplingH == 0) ||
                           (f.subSamplingW == 1 && f.subSamplingH <= 1) || f.colorFamily == cfGray;
        std::string target;
        if (named && vsapi->queryVideoFormat(&to, f.colorFamily, stInteger, 16, f.subSamplingW, f.subSamplingH, core))
            target = "vs." + script_name(to, vsapi);
        else
            target = "core.query_video_format(vs." + std::string(f.colorFamily == cfGray ? "GRAY" : "YUV") +
                     ", vs.INTEGER, 16, " + std::to_string(f.subSamplingW) + ", " + std::to_string(f.subSamplingH) +
                     ").id";
        msg += ". Convert it first, e.g. core.resize.Point(clip, format=" + target + ")";
    }
    return msg;
}

void make_clip(const VSMap* in, VSMap* out, VSCore* core, const VSAPI* vsapi) {
    std::unique_ptr<Clip> clip(new Clip(vsapi));
    clip->node = vsapi->mapGetNode(in, "clip", 0, nullptr);
    clip->vi = *vsapi->getVideoInfo(clip->node);

    std::string problem = format_problem(clip->vi, clip->node, core, vsapi);
    if (problem.empty()) clip->format = engine_format(clip->vi);
    for (const SettingInfo& s : sorv::kSettings) {
        if (!problem.empty()) break;
        if (!is_arg_row(s)) continue;
        const std::string name = sorv::script_name(s);
        int err = 0;
        const int64_t v = vsapi->mapGetInt(in, name.c_str(), 0, &err);
        if (err) continue;  // not given: the table's default
        if (v < INT32_MIN || v > INT32_MAX)
            problem = std::string(kFunction) + ": " + name + "=" + std::to_string(v) +
                      " is beyond 32 bits (" + std::to_string(INT32_MIN) + ".." + std::to_string(INT32_MAX) + ")";
        else
            clip->settings.*(s.field) = static_cast<int32_t>(v);
    }
    // The first slot now: a size the engine cannot take, or a lack of memory,
    // is an error of the call rather than of every frame.
    if (problem.empty()) {
        const bool rgb = clip->format.layout == sorv::Layout::bgra;
        const std::size_t pixels = static_cast<std::size_t>(clip->vi.width) * static_cast<std::size_t>(clip->vi.height);
        clip->slots.reset(new (std::nothrow) sorv::FilterSlots(clip->format, sorv::Byte3::zero, rgb ? pixels * 4 : 0));
        const bool made = clip->slots && sorv::FilterSlots::Hold(*clip->slots).get();
        if (!made)
            problem = std::string(kFunction) + ": cannot filter " + std::to_string(clip->vi.width) + "x" +
                      std::to_string(clip->vi.height) + " frames (too large, or not enough memory)";
    }
    if (!problem.empty()) {
        vsapi->mapSetError(out, problem.c_str());
        return;
    }

    // Once made, the node owns the clip and frees it.
    VSFilterDependency dep = {clip->node, rpStrictSpatial};
    VSNode* node =
        vsapi->createVideoFilter2(kFunction, &clip->vi, get_frame, free_clip, fmParallel, &dep, 1, clip.get(), core);
    if (!node) {
        char text[96];
        vsapi->mapSetError(out, error_text(text, "VapourSynth refused to make the filter"));
        return;
    }
    clip.release();
    vsapi->mapConsumeNode(out, "clip", node, maAppend);
}

void VS_CC create(const VSMap* in, VSMap* out, void*, VSCore* core, const VSAPI* vsapi) {
    try {
        make_clip(in, out, core, vsapi);
    } catch (...) {
        char text[96];
        vsapi->mapSetError(out, error_text(text, "not enough memory"));
    }
}

}  // namespace

VS_EXTERNAL_API(void) VapourSynthPluginInit2(VSPlugin* plugin, const VSPLUGINAPI* vspapi) {
    vspapi->configPlugin("org.sorvane.sorvane", "sorvane",
                         "Sorvane: spatial noise reducer (weak components of two fine frequency bands of the "
                         "brightness are removed as noise, strong ones sharpened as detail)",
                         VS_MAKE_VERSION(SORV_VERSION_MAJOR, SORV_VERSION_MINOR), VS_MAKE_VERSION(4, 0), 0, plugin);
    try {
        std::string args = "clip:vnode;";
        for (const SettingInfo& s : sorv::kSettings)
            if (is_arg_row(s)) args += sorv::script_name(s) + ":int:opt;";
        vspapi->registerFunction(kFunction, args.c_str(), "clip:vnode;", create, nullptr, plugin);
    } catch (...) {
        // Out of memory while loading: the namespace stays without the function.
    }
}
