// The VapourSynth plug-in: core.sorvane.Denoise(clip, f1, f2, sharp,
// interlace, show_noise). VapourSynth's calls are translated into
// sorv::Filter and sorv::Settings; the arguments are the settings table's
// rows (bypass aside: a script leaves the filter out instead), named as the
// table names them with '-' written '_', with the table's defaults.
//
// Clips are constant-format, constant-size RGB24: three 8-bit planes R, G, B,
// which become the engine's pixels (bytes blue, green, red, unused) and back.
// Frames are asked for in parallel; each request running at once takes a
// filter of its own (one worker, with its luma plane and a pixel buffer) from
// the clip's pool, made when first needed and kept until the clip is freed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <VapourSynth4.h>

#include "engine/filter.h"
#include "engine/memory.h"
#include "engine/settings.h"
#include "engine/sync.h"
#include "sorv_version.h"

namespace {

using sorv::SettingInfo;

constexpr const char* kFunction = "Denoise";

bool is_arg_row(const SettingInfo& s) { return s.field != &sorv::Settings::bypass; }

// The table's name as a script writes it: show-noise -> show_noise.
std::string arg_name(const SettingInfo& s) {
    std::string n = s.name;
    for (char& c : n)
        if (c == '-') c = '_';
    return n;
}

// One request's worth: a filter with one worker and the frame as engine pixels.
struct Slot {
    sorv::Filter filter;
    uint32_t* pixels = nullptr;

    ~Slot() { sorv::release(pixels); }

    bool open(int32_t w, int32_t h) {
        // One worker is the calling thread: threads_unavailable still filters.
        const sorv::Status st = filter.open(w, h, 1);
        if (st != sorv::Status::ok && st != sorv::Status::threads_unavailable) return false;
        pixels = static_cast<uint32_t*>(sorv::allocate_zeroed(static_cast<std::size_t>(w) * h * 4));
        return pixels != nullptr;
    }
};

struct Clip {
    const VSAPI* vsapi;
    VSNode* node = nullptr;
    VSVideoInfo vi{};
    sorv::Settings settings;
    sorv::Mutex lock;              // guards idle
    std::vector<Slot*> idle;       // slots made and not in use
    std::vector<Slot*> all;        // every slot made (capacity kept so a push never throws under lock)

    explicit Clip(const VSAPI* api) : vsapi(api) {}
    ~Clip() {
        for (Slot* s : all) delete s;
        if (node) vsapi->freeNode(node);
    }

    // A free slot, or a new one; null when memory runs out.
    Slot* take() {
        {
            sorv::Lock hold(lock);
            if (!idle.empty()) {
                Slot* s = idle.back();
                idle.pop_back();
                return s;
            }
        }
        Slot* s = new (std::nothrow) Slot;
        if (!s || !s->open(vi.width, vi.height)) {
            delete s;
            return nullptr;
        }
        sorv::Lock hold(lock);
        try {
            all.push_back(s);
            idle.reserve(all.size());
        } catch (...) {
            if (!all.empty() && all.back() == s) all.pop_back();
            delete s;
            return nullptr;
        }
        return s;
    }

    void give_back(Slot* s) {
        sorv::Lock hold(lock);
        idle.push_back(s);  // capacity reserved in take(): cannot throw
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

const VSFrame* VS_CC get_frame(int n, int activation, void* data, void**, VSFrameContext* ctx, VSCore* core,
                               const VSAPI* vsapi) {
    Clip* clip = static_cast<Clip*>(data);
    if (activation == arInitial) {
        vsapi->requestFrameFilter(n, clip->node, ctx);
        return nullptr;
    }
    if (activation != arAllFramesReady) return nullptr;

    const VSFrame* src = vsapi->getFrameFilter(n, clip->node, ctx);
    const int w = clip->vi.width, h = clip->vi.height;
    Slot* slot = clip->take();
    if (!slot) {
        vsapi->freeFrame(src);
        vsapi->setFilterError("Denoise: not enough memory for the frame", ctx);
        return nullptr;
    }
    pack(src, vsapi, w, h, slot->pixels);
    slot->filter.run(clip->settings, slot->pixels, slot->pixels);
    // The new frame takes the source frame's properties.
    VSFrame* dst = vsapi->newVideoFrame(&clip->vi.format, w, h, src, core);
    vsapi->freeFrame(src);
    if (dst) unpack(slot->pixels, w, h, dst, vsapi);
    clip->give_back(slot);
    if (!dst) vsapi->setFilterError("Denoise: not enough memory for the frame", ctx);
    return dst;
}

void VS_CC free_clip(void* data, VSCore*, const VSAPI*) { delete static_cast<Clip*>(data); }

// Why vi is not what the filter takes, or an empty string.
std::string format_problem(const VSVideoInfo& vi, const VSAPI* vsapi) {
    const VSVideoFormat& f = vi.format;
    const bool rgb24 = f.colorFamily == cfRGB && f.sampleType == stInteger && f.bitsPerSample == 8;
    if (rgb24 && vi.width > 0 && vi.height > 0) return {};
    std::string given;
    if (f.colorFamily == cfUndefined) {
        given = "a clip of variable format";
    } else {
        char name[32] = {};
        if (!vsapi->getVideoFormatName(&f, name)) std::snprintf(name, sizeof name, "an unnamed format");
        given = std::string("a ") + name + " clip";
        if (vi.width <= 0 || vi.height <= 0) given += " of variable size";
    }
    std::string msg = std::string(kFunction) + ": only constant-format, constant-size RGB24 clips; given " + given;
    if (!rgb24 || f.colorFamily == cfUndefined)
        msg += ". Convert first, e.g. core.resize.Bicubic(clip, format=vs.RGB24, matrix_in_s=\"709\")"
               " (matrix_in_s for YUV sources)";
    else
        msg += ". Give every frame one size, e.g. core.resize.Bicubic(clip, width=1920, height=1080)";
    return msg;
}

void make_clip(const VSMap* in, VSMap* out, VSCore* core, const VSAPI* vsapi) {
    std::unique_ptr<Clip> clip(new Clip(vsapi));
    clip->node = vsapi->mapGetNode(in, "clip", 0, nullptr);
    clip->vi = *vsapi->getVideoInfo(clip->node);

    std::string problem = format_problem(clip->vi, vsapi);
    for (const SettingInfo& s : sorv::kSettings) {
        if (!problem.empty()) break;
        if (!is_arg_row(s)) continue;
        const std::string name = arg_name(s);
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
        Slot* s = clip->take();
        if (!s)
            problem = std::string(kFunction) + ": cannot filter " + std::to_string(clip->vi.width) + "x" +
                      std::to_string(clip->vi.height) + " frames (too large, or not enough memory)";
        else
            clip->give_back(s);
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
        vsapi->mapSetError(out, "Denoise: VapourSynth refused to make the filter");
        return;
    }
    clip.release();
    vsapi->mapConsumeNode(out, "clip", node, maAppend);
}

void VS_CC create(const VSMap* in, VSMap* out, void*, VSCore* core, const VSAPI* vsapi) {
    try {
        make_clip(in, out, core, vsapi);
    } catch (...) {
        vsapi->mapSetError(out, "Denoise: not enough memory");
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
            if (is_arg_row(s)) args += arg_name(s) + ":int:opt;";
        vspapi->registerFunction(kFunction, args.c_str(), "clip:vnode;", create, nullptr, plugin);
    } catch (...) {
        // Out of memory while loading: the namespace stays without the function.
    }
}
