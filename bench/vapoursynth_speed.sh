#!/bin/sh
# Wall time per 1920x1080 frame: the VapourSynth plug-in under vspipe (the
# script's time less that of the same script without Denoise, i.e. over the
# bare source), on an RGB24 clip and on a YUV420P8 clip (its Y plane the
# frames' green, its chroma their blue and red, subsampled), beside sorv's raw
# mode with --threads 2, on the same frames; median of several runs each,
# taking turns. Reports speed; asserts nothing.
# Usage: bench/vapoursynth_speed.sh [BUILD] [FRAMES] [RUNS]
set -eu
build=${1:-build}
frames=${2:-60}
runs=${3:-5}
clip=$("$(dirname "$0")/raw_clip.sh" "$frames")
plugin=$PWD/$build/vapoursynth/libsorvane.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v vspipe >/dev/null || { echo "vapoursynth_speed: vspipe not found (make deps builds VapourSynth)" >&2; exit 1; }
[ -f "$plugin" ] || { echo "vapoursynth_speed: $plugin not built" >&2; exit 1; }

# The sources: the raw BGRA frames as an RGB24 or a YUV420P8 clip, read with numpy.
for k in rgb-bare rgb-denoise yuv-bare yuv-denoise; do
    cat > "$tmp/$k.vpy" <<PY
import numpy as np
import vapoursynth as vs
core = vs.core
core.std.LoadPlugin("$plugin")
raw = np.memmap("$clip", dtype=np.uint8, mode="r").reshape($frames, 1080, 1920, 4)
def fill_rgb(n, f):
    out = f.copy()
    for p, c in enumerate((2, 1, 0)):
        np.copyto(np.asarray(out[p]), raw[n, :, :, c])
    return out
def fill_yuv(n, f):
    out = f.copy()
    np.copyto(np.asarray(out[0]), raw[n, :, :, 1])
    np.copyto(np.asarray(out[1]), raw[n, ::2, ::2, 0])
    np.copyto(np.asarray(out[2]), raw[n, ::2, ::2, 2])
    return out
rgb = "$k".startswith("rgb")
blank = core.std.BlankClip(format=vs.RGB24 if rgb else vs.YUV420P8, width=1920, height=1080, length=$frames)
clip = core.std.ModifyFrame(blank, blank, fill_rgb if rgb else fill_yuv)
if "$k".endswith("denoise"):
    clip = core.sorvane.Denoise(clip)
clip.set_output()
PY
done

time_of() {
    start=$(date +%s.%N)
    case $1 in
        rgb-*|yuv-*) PATH=/usr/bin:/bin:$PATH vspipe "$tmp/$1.vpy" - > /dev/null 2> "$tmp/log" || { cat "$tmp/log" >&2; exit 1; } ;;
        sorv) "$build/cli/sorv" --quiet --threads 2 --size 1920x1080 - - < "$clip" > /dev/null ;;
    esac
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v n="$frames" 'BEGIN { printf "%.3f\n", (b - a) * 1000 / n }'
}

kinds="rgb-bare rgb-denoise yuv-bare yuv-denoise sorv"
for k in $kinds; do : > "$tmp/t-$k"; done
for _ in $(seq "$runs"); do
    for k in $kinds; do time_of "$k" >> "$tmp/t-$k"; done
done
median() { sort -n "$tmp/t-$1" | sed -n "$(( (runs + 1) / 2 ))p"; }
over() { awk -v a="$(median "$1-denoise")" -v b="$(median "$1-bare")" 'BEGIN { printf "%.2f", a - b }'; }
rgb_ms=$(over rgb) yuv_ms=$(over yuv) sorv=$(median sorv)
echo "1920x1080, $frames frames, default settings; ms a frame, median of $runs runs ($(nproc) processors)"
for f in rgb yuv; do
    name=RGB24; [ $f = yuv ] && name=YUV420P8
    printf '%-52s %7.2f ms\n' "vspipe, $name source only (numpy from a raw file)" "$(median $f-bare)"
    printf '%-52s %7.2f ms\n' "vspipe, $name source + core.sorvane.Denoise" "$(median $f-denoise)"
done
printf '%-52s %7.2f ms\n' "the plug-in over the bare source, RGB24" "$rgb_ms"
printf '%-52s %7.2f ms\n' "the plug-in over the bare source, YUV420P8" "$yuv_ms"
printf '%-52s %7.2f ms\n' "sorv --threads 2 --size 1920x1080 - -" "$sorv"
awk -v r="$rgb_ms" -v y="$yuv_ms" -v s="$sorv" 'BEGIN {
    printf "YUV420P8 runs at %.2fx the speed of RGB24 in the plug-in\n", r / y
    printf "the plug-in on RGB24 runs at %.2fx the speed of sorv'"'"'s raw mode with --threads 2 (0.8x or more wanted)\n", s / r }'
