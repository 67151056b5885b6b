#!/bin/sh
# Wall time per 1920x1080 frame: the AviSynth+ plug-in in the AviSynth+ core
# (scripts run by the tests' player, avs_run: the script's time less that of
# the bare source), on RGB32 beside sorv's raw mode, and on YV12 beside the
# VapourSynth plug-in on the same YUV420P8 frames under vspipe (where that
# takes them); median of several runs each, taking turns. One thread
# (no Prefetch, --threads 1) and two (Prefetch(2), --threads 2, vspipe's
# default). Reports speed; asserts nothing.
# Usage: bench/avisynth_speed.sh [BUILD] [FRAMES] [RUNS]
set -eu
build=${1:-build}
frames=${2:-60}
runs=${3:-5}
clip=$("$(dirname "$0")/raw_clip.sh" "$frames")
case $build in /*) ;; *) build=$PWD/$build ;; esac
plugin=$build/avisynth/libsorvane.so
player=$build/tests/avisynth/avs_run
vs_plugin=$build/vapoursynth/libsorvane.so
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ -f "$plugin" ] || { echo "avisynth_speed: $plugin not built" >&2; exit 1; }
[ -x "$player" ] || { echo "avisynth_speed: $player not built" >&2; exit 1; }

# The player holds its source in memory: 8 frames, repeated to the clip's length.
size=$((1920 * 1080 * 4))
head -c $((8 * size)) "$clip" > "$tmp/src.bgra"
ffmpeg -v error -f rawvideo -pix_fmt bgra -s 1920x1080 -i "$tmp/src.bgra" -pix_fmt yuv420p -f rawvideo -y "$tmp/src.yuv"
ffmpeg -v error -f rawvideo -pix_fmt bgra -s 1920x1080 -i "$clip" -pix_fmt yuv420p -f rawvideo -y "$tmp/clip.yuv"

vs=
if [ -f "$vs_plugin" ] && command -v vspipe >/dev/null; then
    for k in bare denoise; do
        cat > "$tmp/$k.vpy" <<PY
import numpy as np
import vapoursynth as vs
core = vs.core
core.std.LoadPlugin("$vs_plugin")
raw = np.memmap("$tmp/clip.yuv", dtype=np.uint8, mode="r").reshape($frames, -1)
Y, C = 1920 * 1080, 960 * 540
def fill(n, f):
    out = f.copy()
    np.copyto(np.asarray(out[0]), raw[n, :Y].reshape(1080, 1920))
    np.copyto(np.asarray(out[1]), raw[n, Y:Y + C].reshape(540, 960))
    np.copyto(np.asarray(out[2]), raw[n, Y + C:].reshape(540, 960))
    return out
blank = core.std.BlankClip(format=vs.YUV420P8, width=1920, height=1080, length=$frames)
clip = core.std.ModifyFrame(blank, blank, fill)
if "$k" == "denoise":
    clip = core.sorvane.Denoise(clip)
clip.set_output()
PY
    done
    if PATH=/usr/bin:/bin:$PATH vspipe --info "$tmp/denoise.vpy" - >/dev/null 2>"$tmp/log"; then
        vs=yes
    else
        echo "avisynth_speed: the VapourSynth plug-in takes no YUV420P8 clip here: $(tail -n 1 "$tmp/log")"
    fi
fi

avs() {  # TYPE FILE SCRIPT
    "$player" --plugin "$plugin" --source "$1" 1920x1080 "$frames" "$2" "$3" /dev/null 2> "$tmp/log" ||
        { cat "$tmp/log" >&2; exit 1; }
}
time_of() {
    start=$(date +%s.%N)
    case $1 in
        rgb-bare) avs RGB32 "$tmp/src.bgra" src ;;
        rgb-1) avs RGB32 "$tmp/src.bgra" "src.Denoise()" ;;
        rgb-2) avs RGB32 "$tmp/src.bgra" "src.Denoise().Prefetch(2)" ;;
        yuv-bare) avs YV12 "$tmp/src.yuv" src ;;
        yuv-1) avs YV12 "$tmp/src.yuv" "src.Denoise()" ;;
        yuv-2) avs YV12 "$tmp/src.yuv" "src.Denoise().Prefetch(2)" ;;
        sorv-1) "$build/cli/sorv" --quiet --threads 1 --size 1920x1080 - - < "$clip" > /dev/null ;;
        sorv-2) "$build/cli/sorv" --quiet --threads 2 --size 1920x1080 - - < "$clip" > /dev/null ;;
        vs-bare) PATH=/usr/bin:/bin:$PATH vspipe "$tmp/bare.vpy" - > /dev/null 2>&1 ;;
        vs-bare1) PATH=/usr/bin:/bin:$PATH vspipe -r 1 "$tmp/bare.vpy" - > /dev/null 2>&1 ;;
        vs-1) PATH=/usr/bin:/bin:$PATH vspipe -r 1 "$tmp/denoise.vpy" - > /dev/null 2>&1 ;;
        vs-2) PATH=/usr/bin:/bin:$PATH vspipe "$tmp/denoise.vpy" - > /dev/null 2>&1 ;;
    esac
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v n="$frames" 'BEGIN { printf "%.3f\n", (b - a) * 1000 / n }'
}

kinds="rgb-bare rgb-1 rgb-2 sorv-1 sorv-2 yuv-bare yuv-1 yuv-2"
[ -z "$vs" ] || kinds="$kinds vs-bare1 vs-1 vs-bare vs-2"
for k in $kinds; do : > "$tmp/t-$k"; done
for _ in $(seq "$runs"); do
    for k in $kinds; do time_of "$k" >> "$tmp/t-$k"; done
done
median() { sort -n "$tmp/t-$1" | sed -n "$(( (runs + 1) / 2 ))p"; }
over() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a - b }'; }
row() { printf '%-58s %7.2f ms\n' "$1" "$2"; }

echo "1920x1080, $frames frames, default settings; ms a frame, median of $runs runs ($(nproc) processors)"
row "AviSynth+, RGB32 source only" "$(median rgb-bare)"
row "  Denoise over the source, one thread" "$(over rgb-1 rgb-bare)"
row "  Denoise over the source, Prefetch(2)" "$(over rgb-2 rgb-bare)"
row "sorv --threads 1 --size 1920x1080 - -" "$(median sorv-1)"
row "sorv --threads 2 --size 1920x1080 - -" "$(median sorv-2)"
row "AviSynth+, YV12 source only" "$(median yuv-bare)"
row "  Denoise over the source, one thread" "$(over yuv-1 yuv-bare)"
row "  Denoise over the source, Prefetch(2)" "$(over yuv-2 yuv-bare)"
if [ -n "$vs" ]; then
    row "vspipe -r 1, YUV420P8 source only" "$(median vs-bare1)"
    row "  core.sorvane.Denoise over the source" "$(over vs-1 vs-bare1)"
    row "vspipe, YUV420P8 source only (two frames at once)" "$(median vs-bare)"
    row "  core.sorvane.Denoise over the source" "$(over vs-2 vs-bare)"
fi
