/* Runs an AviSynth+ script headlessly through the core's C API and writes the
 * bytes of its frames: the test's player.
 *
 * Usage: avs_run [--plugin PATH] [--props] [--hold] [--source TYPE WxH N FILE] [--rounds R] SCRIPT OUT
 *   --plugin  LoadPlugin(PATH) before the script runs.
 *   --source  a clip `src` for the script: N frames of W x H of pixel type TYPE
 *             (as BlankClip's pixel_type names it), read from FILE in the
 *             layout below; FILE may hold fewer frames, which then repeat.
 *   --hold    the source keeps a reference to every frame it gives, as a
 *             cache does, so that no filter gets a frame it alone holds.
 *   SCRIPT    script text for Eval, or @FILE.avs for Import.
 *   OUT       where the frames go ("-": standard output).
 *   --props   also prints each frame's properties to standard error, one line
 *             a frame: "props N: KEY=VALUE ..." (integers, floats and data).
 *   --rounds  instead of writing frames: R times, the script is made, its
 *             first frames read and the clip freed; prints the resident size
 *             after a tenth of the rounds and at the end ("rss A B", in kB).
 *
 * Frame layout, in and out: every plane of each frame in turn (Y, U, V, A for
 * YUV; G, B, R, A for planar RGB; the one plane of packed formats), rows in
 * picture order (top first, though AviSynth stores packed RGB bottom-up),
 * each row its samples only, 16-bit samples little-endian as stored.
 * The first line on standard error names the clip: "WxH TYPE N".
 * Exit 1 with AviSynth's message on an error. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <avisynth_c.h>

static AVS_ScriptEnvironment* env;

static void die(const char* what, const char* msg) {
    fprintf(stderr, "avs_run: %s: %s\n", what, msg ? msg : "(no message)");
    exit(1);
}

/* The planes of a frame of vi, in file order; returns their count. */
static int planes_of(const AVS_VideoInfo* vi, int* planes) {
    if (!avs_is_planar(vi)) {
        planes[0] = AVS_DEFAULT_PLANE;
        return 1;
    }
    if (avs_is_y(vi)) {
        planes[0] = AVS_PLANAR_Y;
        return 1;
    }
    if (avs_is_planar_rgb(vi) || avs_is_planar_rgba(vi)) {
        planes[0] = AVS_PLANAR_G, planes[1] = AVS_PLANAR_B, planes[2] = AVS_PLANAR_R, planes[3] = AVS_PLANAR_A;
        return avs_is_planar_rgba(vi) ? 4 : 3;
    }
    planes[0] = AVS_PLANAR_Y, planes[1] = AVS_PLANAR_U, planes[2] = AVS_PLANAR_V, planes[3] = AVS_PLANAR_A;
    return avs_is_yuva(vi) ? 4 : 3;
}

static int bottom_up(const AVS_VideoInfo* vi) { return !avs_is_planar(vi) && avs_is_rgb(vi); }

/* Bytes of one frame in the file layout. */
static size_t frame_bytes(const AVS_VideoInfo* vi, AVS_VideoFrame* f) {
    int planes[4];
    size_t total = 0;
    for (int i = 0, n = planes_of(vi, planes); i < n; ++i)
        total += (size_t)avs_get_row_size_p(f, planes[i]) * (size_t)avs_get_height_p(f, planes[i]);
    return total;
}

/* Copies frame f to (out != 0) or from the file layout at buf. */
static void transfer(const AVS_VideoInfo* vi, AVS_VideoFrame* f, unsigned char* buf, int out) {
    int planes[4];
    for (int i = 0, n = planes_of(vi, planes); i < n; ++i) {
        const int p = planes[i], row = avs_get_row_size_p(f, p), h = avs_get_height_p(f, p);
        const int pitch = avs_get_pitch_p(f, p);
        for (int y = 0; y < h; ++y) {
            const int r = bottom_up(vi) ? h - 1 - y : y;
            if (out)
                memcpy(buf, avs_get_read_ptr_p(f, p) + (ptrdiff_t)r * pitch, (size_t)row);
            else
                memcpy(avs_get_write_ptr_p(f, p) + (ptrdiff_t)r * pitch, buf, (size_t)row);
            buf += row;
        }
    }
}

/* The source clip: frames of a BlankClip's format filled from a file held in memory. */
struct Source {
    unsigned char* data;
    size_t frame_size;
    int count; /* frames in data */
    AVS_VideoFrame** held; /* with --hold: the frames given, by number */
    pthread_mutex_t lock; /* frames are asked for from the core's threads */
};

static AVS_VideoFrame* AVSC_CC source_frame(AVS_FilterInfo* fi, int n) {
    struct Source* s = (struct Source*)fi->user_data;
    pthread_mutex_lock(&s->lock);
    AVS_VideoFrame* f = s->held && s->held[n] ? avs_copy_video_frame(s->held[n]) : NULL;
    if (!f) {
        f = avs_new_video_frame_a(fi->env, &fi->vi, AVS_FRAME_ALIGN);
        if (f) transfer(&fi->vi, f, s->data + (size_t)(n % s->count) * s->frame_size, 0);
        if (f && s->held) s->held[n] = avs_copy_video_frame(f);
    }
    pthread_mutex_unlock(&s->lock);
    if (!f) fi->error = "avs_run: no memory for a source frame";
    return f;
}

/* Safe to call from several threads at once: the core may then run the
 * filters after it as one instance each (MT_NICE_FILTER), as it would after a
 * real source, rather than one instance a thread. */
static int AVSC_CC source_hints(AVS_FilterInfo* fi, int hints, int range) {
    (void)fi, (void)range;
    return hints == AVS_CACHE_GET_MTMODE ? AVS_MT_NICE_FILTER : 0;
}

static void AVSC_CC free_source(AVS_FilterInfo* fi) {
    struct Source* s = (struct Source*)fi->user_data;
    if (!s) return;
    for (int n = 0; s->held && n < fi->vi.num_frames; ++n)
        if (s->held[n]) avs_release_video_frame(s->held[n]);
    free(s->held);
    pthread_mutex_destroy(&s->lock);
    free(s->data);
    free(s);
}

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) die(path, "cannot open");
    unsigned char* data = NULL;
    size_t have = 0, cap = 0;
    for (;;) {
        if (have == cap) {
            cap = cap ? 2 * cap : 1 << 20;
            data = realloc(data, cap);
            if (!data) die(path, "no memory");
        }
        const size_t got = fread(data + have, 1, cap - have, f);
        have += got;
        if (got == 0) break;
    }
    fclose(f);
    *size = have;
    return data;
}

static void make_source(const char* type, const char* size, int frames, const char* path, int hold) {
    int w = 0, h = 0;
    if (sscanf(size, "%dx%d", &w, &h) != 2) die(size, "not WxH");
    char text[256];
    snprintf(text, sizeof text, "BlankClip(length=%d, width=%d, height=%d, pixel_type=\"%s\")", frames, w, h, type);
    AVS_Value blank = avs_invoke(env, "Eval", avs_new_value_string(text), 0);
    if (avs_is_error(blank)) die(text, avs_as_error(blank));

    AVS_FilterInfo* fi;
    AVS_Clip* clip = avs_new_c_filter(env, &fi, blank, 1);
    avs_release_value(blank);
    struct Source* s = calloc(1, sizeof *s);
    size_t got = 0;
    s->data = read_file(path, &got);
    pthread_mutex_init(&s->lock, NULL);
    AVS_VideoFrame* probe = avs_new_video_frame_a(env, &fi->vi, AVS_FRAME_ALIGN);
    if (!probe) die(text, avs_get_error(env));
    s->frame_size = frame_bytes(&fi->vi, probe);
    avs_release_video_frame(probe);
    if (got == 0 || got % s->frame_size || got / s->frame_size > (size_t)frames) {
        fprintf(stderr, "avs_run: %s holds %zu bytes, not 1 to %d frames of %zu bytes (%s)\n", path, got, frames,
                s->frame_size, text);
        exit(1);
    }
    s->count = (int)(got / s->frame_size);
    if (hold && !(s->held = calloc((size_t)frames, sizeof *s->held))) die(path, "no memory");
    fi->user_data = s;
    fi->get_frame = source_frame;
    fi->free_filter = free_source;
    fi->set_cache_hints = source_hints;
    AVS_Value v = avs_new_value_clip(clip);
    avs_set_var(env, "src", v);
    avs_release_value(v);
    avs_release_clip(clip);
}

/* The script's clip; the caller releases it. */
static AVS_Clip* run_script(const char* script) {
    const int import = script[0] == '@';
    AVS_Value res = avs_invoke(env, import ? "Import" : "Eval", avs_new_value_string(import ? script + 1 : script), 0);
    if (avs_is_error(res)) die("the script", avs_as_error(res));
    if (!avs_is_clip(res)) die("the script", "gives no clip");
    AVS_Clip* clip = avs_take_clip(res, env);
    avs_release_value(res);
    return clip;
}

static long rss_kb(void) {
    long pages = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld %ld", &pages, &resident) != 2) die("/proc/self/statm", "unreadable");
    fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

static void print_props(int n, const AVS_VideoFrame* f) {
    const AVS_Map* map = avs_get_frame_props_ro(env, f);
    fprintf(stderr, "props %d:", n);
    for (int i = 0, keys = avs_prop_num_keys(env, map); i < keys; ++i) {
        const char* key = avs_prop_get_key(env, map, i);
        int err = 0;
        switch (avs_prop_get_type(env, map, key)) {
        case AVS_PROPTYPE_INT:
            fprintf(stderr, " %s=%lld", key, (long long)avs_prop_get_int(env, map, key, 0, &err));
            break;
        case AVS_PROPTYPE_FLOAT:
            fprintf(stderr, " %s=%.17g", key, avs_prop_get_float(env, map, key, 0, &err));
            break;
        case AVS_PROPTYPE_DATA:
            fprintf(stderr, " %s='%s'", key, avs_prop_get_data(env, map, key, 0, &err));
            break;
        default:
            fprintf(stderr, " %s=?", key);
        }
    }
    fprintf(stderr, "\n");
}

static AVS_VideoFrame* frame_of(AVS_Clip* clip, int n) {
    AVS_VideoFrame* f = avs_get_frame(clip, n);
    if (!f) die("a frame", avs_clip_get_error(clip));
    return f;
}

int main(int argc, char** argv) {
    const char *plugin = NULL, *src_type = NULL, *src_size = NULL, *src_file = NULL;
    int src_frames = 0, rounds = 0, props = 0, hold = 0, a = 1;
    for (; a < argc && strncmp(argv[a], "--", 2) == 0; ++a) {
        if (!strcmp(argv[a], "--plugin") && a + 1 < argc) {
            plugin = argv[++a];
        } else if (!strcmp(argv[a], "--source") && a + 4 < argc) {
            src_type = argv[a + 1], src_size = argv[a + 2], src_frames = atoi(argv[a + 3]), src_file = argv[a + 4];
            a += 4;
        } else if (!strcmp(argv[a], "--hold")) {
            hold = 1;
        } else if (!strcmp(argv[a], "--props")) {
            props = 1;
        } else if (!strcmp(argv[a], "--rounds") && a + 1 < argc) {
            rounds = atoi(argv[++a]);
        } else {
            break;
        }
    }
    if (argc - a != 2) {
        fprintf(stderr, "usage: avs_run [--plugin PATH] [--props] [--hold] [--source TYPE WxH N FILE] [--rounds R] SCRIPT OUT\n");
        return 2;
    }
    const char *script = argv[a], *out_path = argv[a + 1];

    env = avs_create_script_environment(AVISYNTH_INTERFACE_VERSION);
    if (!env) die("avs_create_script_environment", "no environment");
    if (plugin) {
        AVS_Value r = avs_invoke(env, "LoadPlugin", avs_new_value_string(plugin), 0);
        if (avs_is_error(r)) die(plugin, avs_as_error(r));
        avs_release_value(r);
    }
    if (src_type) make_source(src_type, src_size, src_frames, src_file, hold);

    if (rounds > 0) {
        long before = 0;
        for (int r = 0; r < rounds; ++r) {
            AVS_Clip* clip = run_script(script);
            const int n = avs_get_video_info(clip)->num_frames;
            for (int k = 0; k < n && k < 4; ++k) avs_release_video_frame(frame_of(clip, k));
            avs_release_clip(clip);
            if (r + 1 == (rounds + 9) / 10) before = rss_kb();
        }
        printf("rss %ld %ld\n", before, rss_kb());
    } else {
        AVS_Clip* clip = run_script(script);
        const AVS_VideoInfo* vi = avs_get_video_info(clip);
        AVS_Value arg = avs_new_value_clip(clip);
        AVS_Value name = avs_invoke(env, "PixelType", arg, 0);
        avs_release_value(arg);
        fprintf(stderr, "%dx%d %s %d\n", vi->width, vi->height, avs_is_string(name) ? avs_as_string(name) : "?",
                vi->num_frames);
        FILE* out = strcmp(out_path, "-") ? fopen(out_path, "wb") : stdout;
        if (!out) die(out_path, "cannot write");
        for (int n = 0; n < vi->num_frames; ++n) {
            AVS_VideoFrame* f = frame_of(clip, n);
            if (props) print_props(n, f);
            const size_t size = frame_bytes(vi, f);
            unsigned char* buf = malloc(size);
            if (!buf) die("a frame", "no memory");
            transfer(vi, f, buf, 1);
            if (fwrite(buf, 1, size, out) != size) die(out_path, "cannot write");
            free(buf);
            avs_release_video_frame(f);
        }
        if (out != stdout) fclose(out);
        avs_release_value(name);
        avs_release_clip(clip);
    }
    avs_delete_script_environment(env);
    return 0;
}
