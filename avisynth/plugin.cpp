// The AviSynth+ plug-in: Denoise(clip, f1, f2, sharp, interlace, show_noise).
// AviSynth+'s calls are translated into sorv::Filter and sorv::Settings; the
// arguments are the settings table's rows shown in plug-ins (a script leaves the
// filter out to bypass it), named as the table names them with '-' written '_',
// switches as bools, with the table's defaults; integers beyond 32 bits are
// refused.
//
// RGB32 frames go to the engine as BGRA: AviSynth stores them bottom-up, so
// the engine is given the top row and a negative stride, and the picture is
// the one the tool filters top-down. Planar YUV and Y of 8 to 16 bits go
// through the engine's plane path on luma; chroma (and alpha) are the
// source's: a frame nothing else holds is filtered where it is, otherwise the
// new frame gets copies (the 3.7 API makes no frame from another's planes).
// Frames are asked for from several threads at once
// (MT_NICE_FILTER): each call running at once takes a filter of its own (one
// worker) from the clip's pool, made when first needed and kept until the
// clip is freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include <avisynth.h>

#include "engine/filter.h"
#include "engine/filter_slots.h"
#include "engine/settings.h"

const AVS_Linkage* AVS_linkage = nullptr;

namespace {

using sorv::SettingInfo;

constexpr const char* kFunction = "Denoise";

// The script's arguments: the table's rows shown in plug-ins, by their script names.
bool is_arg_row(const SettingInfo& s) { return s.shown(sorv::kShownInPlugins); }

class Denoise : public GenericVideoFilter {
public:
    Denoise(PClip clip, const sorv::Settings& settings, const sorv::FrameFormat& format)
        : GenericVideoFilter(clip),
          settings_(settings),
          format_(format),
          slots_(format, format.layout == sorv::Layout::bgra ? sorv::Byte3::from_source : sorv::Byte3::zero) {}

    // One filter per call running at once.
    sorv::FilterSlots& slots() { return slots_; }

    PVideoFrame __stdcall GetFrame(int n, IScriptEnvironment* env) override;

    int __stdcall SetCacheHints(int hints, int) override { return hints == CACHE_GET_MTMODE ? MT_NICE_FILTER : 0; }

private:
    bool bgra() const { return format_.layout == sorv::Layout::bgra; }
    void filter_frame(sorv::Filter& filter, const PVideoFrame& src, PVideoFrame& dst, bool in_place,
                      IScriptEnvironment* env);

    const sorv::Settings settings_;
    const sorv::FrameFormat format_;
    sorv::FilterSlots slots_;
};

// Sets every sample of a plane of w x h to v (bytes, or 16-bit words).
void fill_plane(BYTE* p, int pitch, int w, int h, int bytes, uint16_t v) {
    for (int y = 0; y < h; ++y, p += pitch) {
        if (bytes == 1) {
            std::memset(p, v, static_cast<std::size_t>(w));
        } else {
            uint16_t* q = reinterpret_cast<uint16_t*>(p);
            for (int x = 0; x < w; ++x) q[x] = v;
        }
    }
}

// dst is src when filtering in place (the frame is then writable, and held
// only here).
void Denoise::filter_frame(sorv::Filter& filter, const PVideoFrame& src, PVideoFrame& dst, bool in_place,
                           IScriptEnvironment* env) {
    if (bgra()) {
        // Bottom-up rows: the top row is the last in memory.
        const ptrdiff_t sp = src->GetPitch(), dp = dst->GetPitch();
        const ptrdiff_t top = format_.height - 1;
        BYTE* d = dst->GetWritePtr() + top * dp;
        filter.run(settings_, src->GetReadPtr() + top * sp, -sp, d, -dp);
        return;
    }
    BYTE* d = dst->GetWritePtr(PLANAR_Y);
    filter.run(settings_, src->GetReadPtr(PLANAR_Y), src->GetPitch(PLANAR_Y), d, dst->GetPitch(PLANAR_Y));
    if (vi.IsY()) return;

    const int bytes = vi.ComponentSize();
    const bool grey = settings_.show_noise != 0;  // the noise picture has no colour
    for (const int p : {PLANAR_U, PLANAR_V, PLANAR_A}) {
        if (p == PLANAR_A && !vi.IsYUVA()) break;
        const int rows = dst->GetHeight(p), row_bytes = dst->GetRowSize(p);
        if (grey && p != PLANAR_A)
            fill_plane(dst->GetWritePtr(p), dst->GetPitch(p), row_bytes / bytes, rows, bytes,
                       static_cast<uint16_t>(1u << (format_.bits - 1)));
        else if (!in_place)
            env->BitBlt(dst->GetWritePtr(p), dst->GetPitch(p), src->GetReadPtr(p), src->GetPitch(p), row_bytes, rows);
    }
}

PVideoFrame __stdcall Denoise::GetFrame(int n, IScriptEnvironment* env) {
    PVideoFrame src = child->GetFrame(n, env);
    const sorv::FilterSlots::Hold slot(slots_);
    if (!slot.get()) env->ThrowError("%s: not enough memory for the frame", kFunction);
    // A frame no one else holds is filtered where it is: its chroma stays
    // untouched. Otherwise a new frame, with the source's properties.
    if (src->IsWritable()) {
        filter_frame(slot.get()->filter, src, src, true, env);
        return src;
    }
    PVideoFrame dst = env->NewVideoFrameP(vi, &src);
    filter_frame(slot.get()->filter, src, dst, false, env);
    return dst;
}

// The clip's pixel type as scripts name it (PixelType()), or a description.
std::string pixel_type_name(const PClip& clip, IScriptEnvironment* env) {
    try {
        const AVSValue name = env->Invoke("PixelType", AVSValue(clip));
        if (name.IsString()) return name.AsString();
    } catch (...) {
    }
    return "pixel type " + std::to_string(clip->GetVideoInfo().pixel_type);
}

// The engine's format for the clip's frames; where the engine does not take
// them, `problem` says why and what to write instead.
sorv::FrameFormat frame_format(const PClip& clip, IScriptEnvironment* env, std::string& problem) {
    const VideoInfo& vi = clip->GetVideoInfo();
    sorv::FrameFormat f;
    f.width = vi.width;
    f.height = vi.height;
    if (!vi.HasVideo()) {
        problem = "a clip without video";
        return f;
    }
    if (vi.IsRGB32()) {
        f.layout = sorv::Layout::bgra;
        return f;
    }
    const bool yuv = vi.IsPlanar() && (vi.IsYUV() || vi.IsYUVA() || vi.IsY()) && !vi.IsPlanarRGB() && !vi.IsPlanarRGBA();
    const int bytes = vi.ComponentSize(), bits = vi.BitsPerComponent();
    if (yuv && (bytes == 1 || bytes == 2) && bits >= 8 && bits <= 16) {
        f.layout = bytes == 1 ? sorv::Layout::plane8 : sorv::Layout::plane16;
        f.bits = bits;
        return f;
    }
    // What to write instead, in the script's own words.
    const char* fix;
    if (bytes == 4)
        fix = vi.IsRGB() ? "ConvertBits(16).ConvertToYUV444() or ConvertBits(8).ConvertToRGB32()" : "ConvertBits(16)";
    else if (vi.IsYUY2())
        fix = "ConvertToYV16() (the same samples, planar)";
    else if (vi.IsRGB24())
        fix = "ConvertToRGB32()";
    else if (vi.IsRGB())  // RGB48, RGB64, planar RGB
        fix = "ConvertToYUV444() (keeps the bit depth) or ConvertBits(8).ConvertToRGB32()";
    else
        fix = "ConvertToYV24()";
    problem = pixel_type_name(clip, env) + " clips are not taken (only RGB32, and planar YUV or Y of 8 to 16 bits). "
              "Convert first, e.g. " + fix;
    return f;
}

AVSValue __cdecl create(AVSValue args, void*, IScriptEnvironment* env) {
    // Frame properties go with the frames through NewVideoFrameP (interface 8).
    env->CheckVersion(8);
    PClip clip = args[0].AsClip();
    std::string problem;
    const sorv::FrameFormat format = frame_format(clip, env, problem);
    if (!problem.empty()) env->ThrowError("%s: %s", kFunction, problem.c_str());

    sorv::Settings settings;
    int k = 1;
    for (const SettingInfo& s : sorv::kSettings) {
        if (!is_arg_row(s)) continue;
        const AVSValue& v = args[k++];
        if (!v.Defined()) continue;  // not given: the table's default
        if (s.is_switch()) {
            settings.*(s.field) = v.AsBool() ? 1 : 0;
        } else if (v.IsLongStrict()) {
            // A 64-bit integer (interface 11), which AsInt() would cut to its
            // low 32 bits: taken only when it fits.
            const int64_t l = v.AsLong();
            if (l < INT32_MIN || l > INT32_MAX)
                env->ThrowError("%s: %s=%lld is beyond 32 bits (%d..%d)", kFunction, sorv::script_name(s).c_str(),
                                static_cast<long long>(l), INT32_MIN, INT32_MAX);
            settings.*(s.field) = static_cast<int32_t>(l);
        } else {
            settings.*(s.field) = v.AsInt();
        }
    }

    Denoise* filter = new Denoise(clip, settings, format);
    PClip result = filter;  // owns the filter from here on
    // The first slot now: a size the engine cannot take, or a lack of memory,
    // is an error of the call rather than of every frame.
    if (!sorv::FilterSlots::Hold(filter->slots()).get())
        env->ThrowError("%s: cannot filter %dx%d frames (too large, or not enough memory)", kFunction, format.width,
                        format.height);
    return result;
}

}  // namespace

extern "C"
#ifdef _WIN32
__declspec(dllexport)
#else
__attribute__((visibility("default")))
#endif
const char* __stdcall AvisynthPluginInit3(IScriptEnvironment* env, const AVS_Linkage* const vectors) {
    AVS_linkage = vectors;
    static const std::string params = [] {
        std::string p = "c";
        for (const SettingInfo& s : sorv::kSettings)
            if (is_arg_row(s)) p += "[" + sorv::script_name(s) + "]" + (s.is_switch() ? "b" : "i");
        return p;
    }();
    env->AddFunction(kFunction, params.c_str(), create, nullptr);
    return "Sorvane: spatial noise reducer (weak components of two fine frequency bands of the brightness are "
           "removed as noise, strong ones sharpened as detail)";
}
