// A frei0r host of our own: loads the built plug-in by path, as ffmpeg and MLT
// do, and checks its info, parameters and frames against the engine linked in
// here. The same source runs natively (dlopen) and on Windows (LoadLibrary).
//
// Usage: frei0r_host PLUGIN    checks; "ok: " / "FAIL: " lines, exit 1 on a failure
// (bench/frei0r_plugin_speed times the plug-in).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#ifndef _WIN32
#include <dirent.h>
#endif

#include "engine/filter.h"
#include "engine/processors.h"
#include "engine/settings.h"
#include "engine/threads.h"
#include "sorv_version.h"
#include "tests/support/check.h"
#include "tests/support/frames.h"
#include "tests/support/frei0r_loader.h"

namespace {

using sorv_test::check;
using sorv_test::Frame;
using sorv_test::first_difference;
using sorv_test::noisy_picture;

// Returns true only when load_frei0r left the error text empty. On failure it prints a FAIL line
// with that text.
bool load(const char* path, sorv_test::Frei0rPlugin& p) {
    std::string error;
    if (!sorv_test::load_frei0r(path, p, error)) std::printf("FAIL: %s\n", error.c_str());
    return error.empty();
}

// The loaded plug-in's entry points, which every check and every host thread share. main fills it
// before any check runs.
sorv_test::Frei0rPlugin F;

// Parameter indices as hosts pass them by position.
enum { kF1, kF2, kSharp, kInterlace, kShowNoise, kParams };

double get(f0r_instance_t inst, int index) {
    // -12345 marks a read that stored nothing. The bad-index checks compare against this value.
    double v = -12345.0;
    F.get_param(inst, &v, index);
    return v;
}

void set(f0r_instance_t inst, int index, double v) { F.set_param(inst, &v, index); }

// The engine's output on one worker, with the input's alpha carried over.
Frame expected(const Frame& src, int w, int h, const sorv::Settings& s) {
    // The single-worker engine result, with each source pixel's top byte ORed back in, is the
    // reference for every frame the plug-in returns.
    Frame dst(src.size());
    sorv::Filter f;
    f.open(w, h, 1);
    f.run(s, src.data(), dst.data());
    for (size_t i = 0; i < dst.size(); ++i) dst[i] |= src[i] & 0xFF000000u;
    return dst;
}

// disable keeps sorv::Settings' own default; only the five frei0r parameters are set.
sorv::Settings settings_of(int32_t f1, int32_t f2, int32_t sharp, int32_t interlace, int32_t show_noise) {
    sorv::Settings s;
    s.level_f1 = f1;
    s.level_f2 = f2;
    s.sharp = sharp;
    s.interlace = interlace;
    s.show_noise = show_noise;
    return s;
}

void check_info() {
    f0r_plugin_info_t info;
    std::memset(&info, 0, sizeof info);
    F.get_plugin_info(&info);
    // The name is compared exactly, and a null name is reported as "(null)" rather than printed.
    check(info.name && std::strcmp(info.name, "Sorvane") == 0, "plug-in name %s", info.name ? info.name : "(null)");
    check(info.author && *info.author && info.explanation && *info.explanation, "author and explanation given");
    check(info.plugin_type == F0R_PLUGIN_TYPE_FILTER && info.color_model == F0R_COLOR_MODEL_BGRA8888,
          "a filter on BGRA8888 (type %d, colour model %d)", info.plugin_type, info.color_model);
    // The major and minor versions must equal the release macros built into this host.
    check(info.frei0r_version == 1 && info.major_version == SORV_VERSION_MAJOR &&
              info.minor_version == SORV_VERSION_MINOR,
          "frei0r API 1, the release's version %d.%d (have %d, %d.%d)", SORV_VERSION_MAJOR, SORV_VERSION_MINOR,
          info.frei0r_version, info.major_version, info.minor_version);
    check(info.num_params == kParams, "%d parameters", info.num_params);

    // The order must match kF1 to kShowNoise, since hosts pass parameters by position. Each
    // explanation must equal the help text of the engine table's row with the same name.
    static const struct { const char* name; int type; } want[kParams] = {
        {"f1", F0R_PARAM_DOUBLE}, {"f2", F0R_PARAM_DOUBLE}, {"sharp", F0R_PARAM_DOUBLE},
        {"interlace", F0R_PARAM_BOOL}, {"show-noise", F0R_PARAM_BOOL}};
    for (int i = 0; i < kParams; ++i) {
        f0r_param_info_t p = {nullptr, -1, nullptr};
        F.get_param_info(&p, i);
        const sorv::SettingInfo* row = sorv::find_setting(want[i].name);
        check(p.name && std::strcmp(p.name, want[i].name) == 0 && p.type == want[i].type && p.explanation &&
                  row && std::strcmp(p.explanation, row->help) == 0,
              "parameter %d is %s, type %d, with the table's help", i, p.name ? p.name : "(null)", p.type);
    }
    // Indices -1, 5 and 1000 must leave the prefilled struct as it was, name "untouched" and type
    // -7.
    for (int i : {-1, int{kParams}, 1000}) {
        f0r_param_info_t p = {"untouched", -7, nullptr};
        F.get_param_info(&p, i);
        check(std::strcmp(p.name, "untouched") == 0 && p.type == -7, "no parameter %d", i);
    }
}

void check_construct_and_null() {
    // Zero sizes, sizes with bit 31 set, 0xFFFFFFFF and 65536x65536 (a pixel count of 2^32) must
    // all yield no instance.
    struct { unsigned w, h; } bad[] = {{0, 1}, {1, 0}, {0, 0}, {0x80000000u, 1}, {1, 0xFFFFFFFFu}, {65536, 65536}};
    for (const auto& b : bad) {
        f0r_instance_t inst = F.construct(b.w, b.h);
        check(inst == nullptr, "no instance for %ux%u", b.w, b.h);
        // destruct receives the null from each refused construct, so it must accept null.
        F.destruct(inst);
    }
    // Calls with a null instance do nothing.
    uint32_t px = 0x11223344u;
    double v = 0.25;
    F.update(nullptr, 0.0, &px, &px);
    F.set_param(nullptr, &v, 0);
    F.get_param(nullptr, &v, 0);
    F.destruct(nullptr);
    // px and v keep their starting values only if update, set_param and get_param on a null
    // instance write nothing.
    check(px == 0x11223344u && v == 0.25, "calls on a null instance do nothing");

    f0r_instance_t inst = F.construct(5, 3);
    set(inst, kParams, 0.9);
    set(inst, -1, 0.9);
    // Both reads stay at the sentinel, so get_param stores nothing for an index out of range.
    check(get(inst, kParams) == -12345.0 && get(inst, -1) == -12345.0, "no value behind a bad index");
    Frame src = noisy_picture(5, 3, 77), out(src.size());
    F.update(inst, 0.0, src.data(), out.data());
    // The frame must match default settings, so the two bad sets changed nothing.
    check(out == expected(src, 5, 3, sorv::Settings()), "a bad index changes no setting");
    F.destruct(inst);
}

// Each case: one parameter set on a fresh instance, what reads back, the settings the frame must show.
struct ParamCase {
    int index;
    double value;
    double readback;
    int32_t f1, f2, sharp, interlace, show_noise;
};

void check_params() {
    const int w = 37, h = 23;
    const Frame src = noisy_picture(w, h, 5);
    {
        f0r_instance_t inst = F.construct(w, h);
        // Compared as exact doubles, so the defaults must read back as 0.7, 0.7 and 2.0/6.0 bit
        // for bit.
        check(get(inst, kF1) == 0.7 && get(inst, kF2) == 0.7 && get(inst, kSharp) == 2.0 / 6.0 &&
                  get(inst, kInterlace) == 0.0 && get(inst, kShowNoise) == 0.0,
              "defaults read back as 0.7, 0.7, 2/6, 0, 0 (have %.17g %.17g %.17g %g %g)", get(inst, kF1),
              get(inst, kF2), get(inst, kSharp), get(inst, kInterlace), get(inst, kShowNoise));
        Frame out(src.size());
        F.update(inst, 0.0, src.data(), out.data());
        check(out == expected(src, w, h, sorv::Settings()), "defaults filter as the table's defaults");
        F.destruct(inst);
    }
    // f1 and f2 scale by 100 and sharp by 6, rounding halves away from zero and saturating to
    // int32. For example, 0.125 gives 12.5 and so 13, sharp 0.25 gives 1.5 and so 2, and
    // 21474836.47 gives INT32_MAX. The booleans read back 1 from 0.5 upward and 0 below.
    static const ParamCase cases[] = {
        {kF1, 1.0, 1.0, 100, 70, 2, 0, 0},
        {kF1, 0.85, 0.85, 85, 70, 2, 0, 0},
        {kF1, 0.124, 0.124, 12, 70, 2, 0, 0},
        {kF1, 0.125, 0.125, 13, 70, 2, 0, 0},            // 12.5: halves round away from zero
        {kF1, 2.5, 2.5, 250, 70, 2, 0, 0},
        {kF1, -0.4, -0.4, -40, 70, 2, 0, 0},
        {kF1, -0.125, -0.125, -13, 70, 2, 0, 0},
        {kF1, 21474836.46, 21474836.46, 2147483646, 70, 2, 0, 0},
        {kF1, 21474836.47, 21474836.47, INT32_MAX, 70, 2, 0, 0},
        {kF1, 1e10, 1e10, INT32_MAX, 70, 2, 0, 0},      // saturates, never wraps
        {kF1, 1e308, 1e308, INT32_MAX, 70, 2, 0, 0},    // the product overflows to infinity
        {kF1, -21474836.48, -21474836.48, INT32_MIN, 70, 2, 0, 0},
        {kF2, 0.6, 0.6, 70, 60, 2, 0, 0},
        {kF2, 4.0, 4.0, 70, 400, 2, 0, 0},
        {kSharp, 0.5, 0.5, 70, 70, 3, 0, 0},
        {kSharp, 1.0, 1.0, 70, 70, 6, 0, 0},
        {kSharp, 0.25, 0.25, 70, 70, 2, 0, 0},          // 1.5
        {kSharp, 0.2, 0.2, 70, 70, 1, 0, 0},            // 1.2
        {kSharp, -0.5, -0.5, 70, 70, -3, 0, 0},
        {kSharp, 100.0, 100.0, 70, 70, 600, 0, 0},
        {kSharp, 1e9, 1e9, 70, 70, INT32_MAX, 0, 0},
        {kSharp, -1e9, -1e9, 70, 70, INT32_MIN, 0, 0},
        {kInterlace, 1.0, 1.0, 70, 70, 2, 1, 0},
        {kInterlace, 0.5, 1.0, 70, 70, 2, 1, 0},
        {kInterlace, 0.4999, 0.0, 70, 70, 2, 0, 0},
        {kInterlace, 7.0, 1.0, 70, 70, 2, 1, 0},
        {kShowNoise, 1.0, 1.0, 70, 70, 2, 0, 1},
    };
    for (const ParamCase& c : cases) {
        // Each case runs on a fresh instance, so every other parameter stays at its default.
        f0r_instance_t inst = F.construct(w, h);
        set(inst, c.index, c.value);
        const double back = get(inst, c.index);
        Frame out(src.size());
        F.update(inst, 0.0, src.data(), out.data());
        const Frame want = expected(src, w, h, settings_of(c.f1, c.f2, c.sharp, c.interlace, c.show_noise));
        check(back == c.readback && out == want, "parameter %d = %.17g reads back %.17g (want %.17g) and filters as %d %d %d %d %d",
              c.index, c.value, back, c.readback, c.f1, c.f2, c.sharp, c.interlace, c.show_noise);
        F.destruct(inst);
    }

    // NaN and infinities leave the setting and its value as they were.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    f0r_instance_t inst = F.construct(w, h);
    set(inst, kF1, 0.85);
    set(inst, kSharp, 0.5);
    set(inst, kInterlace, 1.0);
    // Every odd value goes to all five parameters. The frame must still show f1 85, sharp 0.5*6 =
    // 3 and interlace on.
    for (double v : odd)
        for (int i = 0; i < kParams; ++i) set(inst, i, v);
    Frame out(src.size());
    F.update(inst, 0.0, src.data(), out.data());
    check(get(inst, kF1) == 0.85 && get(inst, kF2) == 0.7 && get(inst, kSharp) == 0.5 &&
              get(inst, kInterlace) == 1.0 && get(inst, kShowNoise) == 0.0 &&
              out == expected(src, w, h, settings_of(85, 70, 3, 1, 0)),
          "NaN and infinite values leave every parameter as it was");

    // Changes between frames take effect on the next frame of the same instance.
    set(inst, kInterlace, 0.0);
    set(inst, kF2, 0.2);
    // The same instance after two more sets: the very next frame must use f2 20 and interlace off.
    F.update(inst, 0.0, src.data(), out.data());
    check(out == expected(src, w, h, settings_of(85, 20, 3, 0, 0)), "a later change reaches the next frame");
    F.destruct(inst);
}

void check_frames() {
    // The sizes include single pixels, single rows and single columns, as well as 320x240.
    static const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {7, 5}, {13, 1}, {1, 13}, {17, 13},
                                   {63, 31}, {101, 37}, {320, 240}};
    // f1, f2, sharp as frei0r doubles; interlace, show-noise; what they map to.
    static const struct { double f1, f2, sharp, interlace, noise; int32_t s[5]; } settings[] = {
        {0.7, 0.7, 2.0 / 6.0, 0, 0, {70, 70, 2, 0, 0}},
        {1.0, 0.0, 1.0, 1, 0, {100, 0, 6, 1, 0}},
        {0.35, 0.9, 4.0 / 6.0, 0, 1, {35, 90, 4, 0, 1}},
        {2.5, -0.4, -0.5, 1, 1, {250, -40, -3, 1, 1}},
    };
    // The output buffer carries 16 guard words past the frame. Any of them changing means the
    // plug-in wrote beyond w*h pixels.
    const size_t kGuard = 16;
    const uint32_t kGuardWord = 0xA5C3F00Du;
    // The seed grows with each size and settings pair, so every frame differs.
    uint64_t seed = 100;
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        // One instance per size serves all four settings; all five parameters are set again before
        // each frame.
        f0r_instance_t inst = F.construct(w, h);
        if (!inst) {
            check(false, "an instance for %dx%d", w, h);
            continue;
        }
        for (const auto& s : settings) {
            set(inst, kF1, s.f1);
            set(inst, kF2, s.f2);
            set(inst, kSharp, s.sharp);
            set(inst, kInterlace, s.interlace);
            set(inst, kShowNoise, s.noise);
            const Frame src = noisy_picture(w, h, ++seed);
            const Frame want = expected(src, w, h, settings_of(s.s[0], s.s[1], s.s[2], s.s[3], s.s[4]));

            // in is a copy of src, so after the update in == src shows the plug-in left its input
            // alone.
            Frame out(src.size() + kGuard, kGuardWord), in = src;
            // The time passed is arbitrary; expected ignores time, so the frame must not depend on
            // it.
            F.update(inst, 1234.5, in.data(), out.data());
            // A negative result means the frames match; otherwise it is the index of the first
            // pixel that differs.
            const long d = first_difference(out.data(), want.data(), want.size());
            bool guards = true;
            for (size_t i = want.size(); i < out.size(); ++i) guards = guards && out[i] == kGuardWord;
            check(d < 0 && guards && in == src, "%dx%d %d %d %d %d %d: engine's bytes, alpha carried, input kept%s",
                  w, h, s.s[0], s.s[1], s.s[2], s.s[3], s.s[4],
                  d < 0 ? (guards ? "" : " (wrote past the frame)") : " (differs)");
            // The index splits into x = d % w and y = d / w. With w = 7, pixel 16 is x 2, y 2.
            if (d >= 0) std::printf("  pixel %ld (x %ld, y %ld): %08x, engine %08x\n", d, d % w, d / w, out[d], want[d]);

            // The in-place run uses the same frame and guards, with one buffer as both input and
            // output.
            Frame io(src.size() + kGuard, kGuardWord);
            std::copy(src.begin(), src.end(), io.begin());
            F.update(inst, 0.0, io.data(), io.data());
            const long di = first_difference(io.data(), want.data(), want.size());
            guards = true;
            for (size_t i = want.size(); i < io.size(); ++i) guards = guards && io[i] == kGuardWord;
            check(di < 0 && guards, "%dx%d %d %d %d %d %d in place: engine's bytes, alpha carried", w, h, s.s[0],
                  s.s[1], s.s[2], s.s[3], s.s[4]);
        }
        F.destruct(inst);
    }
}

// Eight instances on eight threads at once, and one instance shared by two more.
struct ThreadJob {
    // Jobs 0 to 7 each hold their own instance; jobs 8 and 9 hold the same one.
    f0r_instance_t inst;
    const Frame* src;
    const Frame* want;
    bool in_place;
    int frames;
    // A flag shared by all jobs. Every thread spins until main sets it, so all of them start their
    // frames close together.
    const std::atomic<int>* go;
    // Written only by the job's thread and read by main after the join.
    bool ok;
};

void thread_job(void* arg) {
    ThreadJob& j = *static_cast<ThreadJob*>(arg);
    while (!j.go->load()) {
    }
    j.ok = true;
    Frame out(j.src->size());
    for (int k = 0; k < j.frames; ++k) {
        if (j.in_place) {
            // Each in-place frame starts from a fresh copy of the source, since the previous
            // update overwrote out.
            out = *j.src;
            F.update(j.inst, k, out.data(), out.data());
        } else {
            F.update(j.inst, k, j.src->data(), out.data());
        }
        j.ok = j.ok && out == *j.want;
    }
}

void check_threads() {
    // Nine instances serve ten threads: eight have one each, and the ninth is shared by the last
    // two.
    const int w = 161, h = 97, kThreads = 8, kShared = 2, kFrames = 12;
    const Frame src = noisy_picture(w, h, 9);
    const Frame want = expected(src, w, h, settings_of(85, 60, 3, 0, 0));
    f0r_instance_t insts[kThreads + 1];
    for (f0r_instance_t& inst : insts) {
        inst = F.construct(w, h);
        set(inst, kF1, 0.85);
        set(inst, kF2, 0.6);
        set(inst, kSharp, 0.5);
    }
    std::atomic<int> go{0};
    ThreadJob jobs[kThreads + kShared];
    sorv::Thread threads[kThreads + kShared];
    int started = 0;
    for (int i = 0; i < kThreads + kShared; ++i) {
        // Odd jobs run in place, so of the two sharing insts[8], job 9 is in place and job 8 is
        // not.
        jobs[i] = ThreadJob{insts[i < kThreads ? i : kThreads], &src, &want, i % 2 == 1, kFrames, &go, false};
        // Threads that fail to start are not counted, and ok then fails for the whole check.
        started += sorv::thread_start(&threads[i], thread_job, &jobs[i]) ? 1 : 0;
    }
    go = 1;
    bool ok = started == kThreads + kShared;
    for (int i = 0; i < kThreads + kShared; ++i) {
        // Only threads that started are joined and released.
        if (!threads[i].running) continue;
        sorv::thread_join(&threads[i]);
        sorv::thread_release(&threads[i]);
        ok = ok && jobs[i].ok;
    }
    for (f0r_instance_t inst : insts) F.destruct(inst);
    check(ok, "%d instances on %d threads, and one shared by %d threads: %d frames each, all the engine's bytes",
          kThreads, kThreads, kShared, kFrames);
}

// Threads of this process now; -1 where that cannot be read.
int thread_count() {
#ifdef _WIN32
    // With no count on Windows, check_many_instances skips its thread limit.
    return -1;
#else
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
#endif
}

// An editor with many clips: each host thread drives its own instances. The
// instances share the process's pool, so the threads the plug-in adds stay
// below the processors this process may use, whatever the instance count.
struct HostThread {
    // The array shared by all host threads; this thread updates indices first to first+count-1.
    f0r_instance_t* insts;
    int first, count, frames;
    const Frame* src;
    const Frame* want;
    // finished counts threads that are done with their frames; release lets them return once main
    // has counted.
    std::atomic<int>* finished;
    const std::atomic<int>* release;
    bool ok;
};

void host_thread_job(void* arg) {
    HostThread& j = *static_cast<HostThread*>(arg);
    j.ok = true;
    Frame out(j.src->size());
    // Frame k goes through every instance in the range before frame k+1 starts.
    for (int k = 0; k < j.frames; ++k)
        for (int i = j.first; i < j.first + j.count; ++i) {
            F.update(j.insts[i], k, j.src->data(), out.data());
            j.ok = j.ok && out == *j.want;
        }
    // Alive until the threads are counted.
    j.finished->fetch_add(1);
    while (!j.release->load()) sorv::thread_yield();
}

void check_many_instances() {
    const int w = 640, h = 360, kInstances = 50, kHosts = 8, kFrames = 3;
    const Frame src = noisy_picture(w, h, 50);
    const Frame want = expected(src, w, h, sorv::Settings());
    std::vector<f0r_instance_t> insts(kInstances);
    bool constructed = true;
    // Construction continues past a failure; constructed ends false if any instance is null.
    for (f0r_instance_t& inst : insts) constructed = (inst = F.construct(w, h)) && constructed;
    check(constructed, "%d instances of %dx%d", kInstances, w, h);
    if (!constructed) return;
    std::atomic<int> finished{0}, release{0};
    HostThread jobs[kHosts];
    sorv::Thread threads[kHosts];
    bool ok = true;
    for (int t = 0; t < kHosts; ++t) {
        // Splits the 50 instances into ranges 0, 6, 12, 18, 25, 31, 37, 43, 50, so each host gets
        // 6 or 7.
        const int first = kInstances * t / kHosts, end = kInstances * (t + 1) / kHosts;
        jobs[t] = HostThread{insts.data(), first, end - first, kFrames, &src, &want, &finished, &release, false};
        ok = sorv::thread_start(&threads[t], host_thread_job, &jobs[t]) && ok;
    }
    int started = 0;
    // Waits until every started thread has finished its frames but is still alive, so the count
    // includes the host threads and the plug-in's.
    for (const sorv::Thread& t : threads) started += t.running;
    while (finished.load() < started) sorv::thread_yield();
    const int counted = thread_count();
    // Lets the host threads return, after the count, so they can be joined.
    release = 1;
    for (int t = 0; t < kHosts; ++t) {
        if (!threads[t].running) continue;
        sorv::thread_join(&threads[t]);
        sorv::thread_release(&threads[t]);
        ok = ok && jobs[t].ok;
    }
    for (f0r_instance_t inst : insts) F.destruct(inst);
    check(ok, "%d instances on %d host threads, %d frames each: all the engine's bytes", kInstances, kHosts, kFrames);
    // The host's own threads: this one and the eight.
    const int limit = sorv::processor_count() + 1 + kHosts + 2;
    // A count of -1 skips the check. The limit is the usable processors plus this thread, the
    // eight hosts and 2 more; with 4 processors, 15.
    if (counted >= 0)
        check(counted <= limit, "%d threads in the process with %d instances (at most %d: %d usable processors, %d "
              "of the host's, 2 more)", counted, kInstances, limit, sorv::processor_count(), 1 + kHosts);
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so each ok or FAIL line is already out if a later call crashes.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // Exit code 2 means wrong usage; 1 means the plug-in failed to load or init.
    if (argc < 2) {
        std::fprintf(stderr, "usage: frei0r_host PLUGIN\n");
        return 2;
    }
    if (!load(argv[1], F)) return 1;
    if (!F.init()) {
        std::printf("FAIL: f0r_init\n");
        return 1;
    }
    // Every check runs after f0r_init and before f0r_deinit, all through the one shared F.
    check_info();
    check_construct_and_null();
    check_params();
    check_frames();
    check_threads();
    check_many_instances();
    F.deinit();
    // The exit code is whatever report returns for all the checks above.
    return sorv_test::report("frei0r host");
}
