#!/bin/sh
# End to end on video: a 1920x1080 yuv420p FFV1 clip transcoded to FFV1 by
# ffmpeg alone and by sorv (the Y-plane path, and --space rgb beside it), the
# runs taking turns so that all see the same machine; median of several runs
# and the ratio to ffmpeg. Reports speed; asserts nothing.
# Usage: bench/ffv1_speed.sh [SORV] [FRAMES] [RUNS]
set -eu
sorv=${1:-build/cli/sorv}
frames=${2:-60}
runs=${3:-5}
dir=${TMPDIR:-/tmp}
clip=$dir/sorv-ffv1-speed-$frames.mkv
out=$dir/sorv-ffv1-speed-out-$$.mkv
trap 'rm -f "$out"' EXIT
[ -s "$clip" ] || ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25,noise=alls=20:allf=t" \
    -frames:v "$frames" -pix_fmt yuv420p -c:v ffv1 -y "$clip"
cat "$clip" > /dev/null

# Seconds one command takes.
seconds() {
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }

ffmpeg_times= yuv_times= rgb_times=
for _ in $(seq "$runs"); do
    ffmpeg_times="$ffmpeg_times $(seconds ffmpeg -nostdin -v error -i "$clip" -c:v ffv1 -y "$out")"
    yuv_times="$yuv_times $(seconds "$sorv" --quiet --codec ffv1 "$clip" "$out")"
    rgb_times="$rgb_times $(seconds "$sorv" --quiet --space rgb --codec ffv1 "$clip" "$out")"
done
f=$(median $ffmpeg_times)
y=$(median $yuv_times)
r=$(median $rgb_times)
echo "FFV1 to FFV1, 1920x1080 yuv420p, $frames frames, median of $runs runs taking turns"
report() {
    printf '%-40s %6.1f ms a frame  (%.2fx ffmpeg)\n' "$1" "$(awk -v t="$2" -v n="$frames" 'BEGIN { print t * 1000 / n }')" \
        "$(awk -v a="$2" -v b="$f" 'BEGIN { print a / b }')"
}
report "ffmpeg -i IN -c:v ffv1 OUT" "$f"
report "sorv --codec ffv1 IN OUT (Y plane)" "$y"
report "sorv --space rgb --codec ffv1 IN OUT" "$r"
